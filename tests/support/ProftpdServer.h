#pragma once

#include "ExternalServer.h"
#include "TempDir.h"

#include <memory>
#include <string>

// Debian's ProFTPD with mod_digest (HASH, XSHA256, XSHA1, XMD5, XCRC) on a free port of
// 127.0.0.1, for the checksums of verified transfers. Its package conflicts with vsftpd's,
// so it is not installed: the first server unpacks proftpd-core once into a folder of the
// build tree (apt-get download, dpkg-deb -x) and every server runs the binary from there with
// a configuration of its own. One user, whose home is the server's root; it logs in as root
// (needs root), so the test reads and writes the files directly.
class ProftpdServer {
public:
  struct TOptions {
    // mod_digest's DigestAlgorithms ("all", or for example "md5 crc32").
    std::string Algorithms = "all";
    // False leaves mod_digest out: a ProFTPD without any checksum.
    bool Digest = true;
  };

  static const char* const User;
  static const char* const Pass;

  explicit ProftpdServer(const TOptions& options);
  ProftpdServer() : ProftpdServer(TOptions{}) {}
  ~ProftpdServer();
  ProftpdServer(const ProftpdServer&) = delete;
  ProftpdServer& operator=(const ProftpdServer&) = delete;

  // Why the server cannot run here, empty when it runs.
  const std::string& Unavailable() const { return FUnavailable; }
  // True when that is the machine's lack (no root, the package cannot be fetched).
  bool Skippable() const { return FSkippable; }
  int Port() const { return FServer ? FServer->Port() : 0; }
  std::string Host() const { return "127.0.0.1"; }
  // The user's home and the server's root ("/" on the wire).
  std::string Root() const { return FDir.Path() + "/home"; }
  std::string Log() const;
  // The unpacked binary (for the benchmarks' scripts), empty when it could not be had.
  static std::string Binary();

  // Prints the server's log when the test has failed by the end of the scope.
  class LogOnFailure {
  public:
    explicit LogOnFailure(const ProftpdServer& server) : FServer(server) {}
    ~LogOnFailure();

  private:
    const ProftpdServer& FServer;
  };

private:
  std::string WriteConfig(const TOptions& options, int port) const;
  bool Greets() const;
  std::string Banner() const;

  TempDir FDir;
  std::unique_ptr<ExternalServer> FServer;
  std::string FUnavailable;
  bool FSkippable = false;
};

// GTEST_SKIP from a test body when the server cannot run for a lack of the machine; any
// other reason fails the test.
#define SKIP_WITHOUT_PROFTPD(server)                                                               \
  if ((server).Skippable())                                                                        \
    GTEST_SKIP() << (server).Unavailable();                                                        \
  ASSERT_EQ((server).Unavailable(), "")
