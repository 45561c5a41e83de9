#pragma once

#include <functional>
#include <string>
#include <vector>

// A home network behind a masquerading router, built from network namespaces
// of this object's own: a client namespace (192.168.77.2), a router that
// masquerades what it forwards (nftables), and a server namespace
// (10.77.0.2) with no route back to the client's network. Everything is
// removed again when the object goes. Needs root, `ip` and `nft`.
class RouterNetwork {
public:
  static constexpr const char* ClientAddress = "192.168.77.2";
  static constexpr const char* ServerAddress = "10.77.0.2";

  RouterNetwork();
  ~RouterNetwork();
  RouterNetwork(const RouterNetwork&) = delete;
  RouterNetwork& operator=(const RouterNetwork&) = delete;

  // False when the network could not be built; Reason() says why.
  bool Ready() const { return FReason.empty(); }
  const std::string& Reason() const { return FReason; }

  // `argv` run inside the server namespace (for ExternalServer).
  std::vector<std::string> InServer(const std::vector<std::string>& argv) const;
  // Runs `action` on a thread of its own inside the client namespace and
  // waits for it to end; false when the thread could not enter it.
  bool RunInClient(const std::function<void()>& action) const;
  // A connection from the client's side to host:port succeeds.
  bool ClientReaches(const std::string& host, int port) const;

private:
  bool Run(const std::vector<std::string>& argv);
  bool Build();

  std::string FIp;
  std::string FNft;
  std::string FPrefix;
  std::vector<std::string> FNamespaces;
  std::string FReason;
};
