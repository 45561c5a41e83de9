#include "queue/Verification.h"

#include "net/FTPSocket.h"
#include "net/FileHasher.h"

namespace {

// The hasher is told of new bytes once per this many, not at every block.
constexpr uint64_t ReachStep = 1 << 20;

} // namespace

std::unique_ptr<TVerification> TVerification::Begin(const TFTPSocket& conn, bool enabled,
                                                    const std::string& path) {
  if (!enabled)
    return nullptr;
  const auto method = TServerChecksum::Choose(conn.Features());
  if (!method)
    return nullptr;
  return std::unique_ptr<TVerification>(new TVerification(*method, path));
}

TVerification::TVerification(const TServerChecksum& method, std::string path)
    : FMethod(method), FPath(std::move(path)) {}

TVerification::~TVerification() = default;

// Opened at the first bytes: a download's file exists only once its transfer has begun.
TFileHasher& TVerification::Hasher() {
  if (!FHasher)
    FHasher = std::make_unique<TFileHasher>(FPath, FMethod.Algorithm());
  return *FHasher;
}

void TVerification::Reach(uint64_t bytes) {
  if (bytes < FTold + ReachStep)
    return;
  FTold = bytes;
  Hasher().Reach(bytes);
}

bool TVerification::Check(TFTPSocket& conn, const std::string& remoteName, uint64_t size,
                          const std::string& side) {
  // The hasher finishes what is left while the server hashes its copy.
  Hasher().Reach(size);
  const std::optional<std::string> theirs = conn.RemoteChecksum(FMethod, remoteName, size);
  const std::string ours = Hasher().Finish(size);
  if (!theirs)
    return false;
  if (*theirs != ours)
    throw TMismatch("Verification failed: the server's " + Name() + " differs from the " + side +
                    " file");
  return true;
}
