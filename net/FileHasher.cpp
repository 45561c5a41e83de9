/*
 * Digests a local file on a thread of its own while the file's readable length is still growing.
 * Reach raises the limit up to which Work may read; Finish sets the final size, waits for FDone,
 * then returns the digest or rethrows the thread's error. FMutex guards the shared progress and
 * flags, and FChanged carries wake-ups both ways.
 */
#include "net/FileHasher.h"

#include "net/FileDigest.h"
#include "net/LocalFile.h"
#include "platform/Exception.h"

#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

// Reads of this size keep the digest fed from the page cache with few system calls.
constexpr std::size_t ReadSize = 1 << 20;

} // namespace

TFileHasher::TFileHasher(const std::string& path, TServerChecksum::TAlgorithm algorithm)
    : FAlgorithm(algorithm) {
  FFd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (FFd < 0)
    throw Exception(TLocalFile::ErrorMessage(errno));
  // Started only once the file is open, so a failed open leaves no thread to join.
  FThread = std::thread([this] { Work(); });
}

TFileHasher::~TFileHasher() {
  {
    std::lock_guard hold(FMutex);
    FQuit = true;
  }
  FChanged.notify_all();
  // Joined before the descriptor is closed, since Work may still be inside pread.
  FThread.join();
  ::close(FFd);
}

void TFileHasher::Reach(uint64_t bytes) {
  {
    std::lock_guard hold(FMutex);
    if (bytes <= FReached)
      return;
    FReached = bytes;
  }
  FChanged.notify_all();
}

std::string TFileHasher::Finish(uint64_t size) {
  std::unique_lock hold(FMutex);
  FReached = size;
  FFinishing = true;
  FChanged.notify_all();
  FChanged.wait(hold, [this] { return FDone; });
  if (FError)
    std::rethrow_exception(FError);
  if (FHashed != size)
    throw Exception("The local file ended before its checksum could be made");
  return FHex;
}

void TFileHasher::Work() {
  TFileDigest digest(FAlgorithm);
  auto buffer = std::make_unique<char[]>(ReadSize);
  std::unique_lock hold(FMutex);
  try {
    for (;;) {
      FChanged.wait(hold, [this] { return FQuit || FFinishing || FHashed < FReached; });
      if (FQuit)
        return;
      if (FHashed >= FReached && FFinishing)
        break;
      const uint64_t end = FReached;
      // Reading and hashing run unlocked so that Reach need not wait for the disk; only this
      // thread writes FHashed.
      hold.unlock();
      uint64_t at = FHashed;
      while (at < end) {
        const std::size_t want = static_cast<std::size_t>(std::min<uint64_t>(ReadSize, end - at));
        const ssize_t got = ::pread(FFd, buffer.get(), want, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR)
          continue;
        if (got < 0)
          throw Exception(TLocalFile::ErrorMessage(errno));
        if (got == 0)
          break;
        digest.Add(buffer.get(), static_cast<std::size_t>(got));
        at += static_cast<uint64_t>(got);
      }
      hold.lock();
      FHashed = at;
      // The file is shorter than it was said to be: nothing more will come.
      if (at < end && FFinishing)
        break;
      // Lowered to what was read, so the wait sleeps instead of spinning. After 2000 of 3000
      // bytes, another Reach(3000) wakes it to retry.
      if (at < end)
        FReached = at;
    }
    FHex = digest.Hex();
  } catch (...) {
    // A read error arrives here unlocked, one from Hex locked.
    if (!hold.owns_lock())
      hold.lock();
    FError = std::current_exception();
  }
  FDone = true;
  FChanged.notify_all();
}
