#pragma once

#include "net/ServerChecksum.h"
#include "platform/Exception.h"

#include <cstdint>
#include <memory>
#include <string>

class TFTPSocket;
class TFileHasher;

// A transfer's file compared with the server's checksum once it is complete. The client's
// digest is made beside the transfer (the file read back as its bytes become final), so
// little is left to hash when the transfer ends; the server is asked meanwhile.
class TVerification {
public:
  // The file and the server's checksums differ.
  class TMismatch : public Exception {
  public:
    using Exception::Exception;
  };

  // None when `enabled` is off or the connection's features offer no checksum. `path` is
  // the local file the transfer writes or reads.
  static std::unique_ptr<TVerification> Begin(const TFTPSocket& conn, bool enabled,
                                              const std::string& path);
  ~TVerification();
  TVerification(const TVerification&) = delete;
  TVerification& operator=(const TVerification&) = delete;

  // The file's first `bytes` are final (a download as it grows, an upload's whole file).
  void Reach(uint64_t bytes);
  // Asks the server for its checksum of `remoteName` (`size` bytes) and compares. True
  // when they agree, false when the server gave none; a difference raises TMismatch
  // naming the algorithm and `side` ("received", "sent").
  bool Check(TFTPSocket& conn, const std::string& remoteName, uint64_t size,
             const std::string& side);
  // "SHA-256".
  std::string Name() const { return FMethod.Name(); }

private:
  TVerification(const TServerChecksum& method, std::string path);
  TFileHasher& Hasher();

  TServerChecksum FMethod;
  std::string FPath;
  std::unique_ptr<TFileHasher> FHasher;
  uint64_t FTold = 0;
};
