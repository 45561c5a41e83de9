#pragma once

#include "net/ServerChecksum.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

// Hashes a local file on a thread of its own while a transfer moves it, reading it back
// (from the page cache, beside a zero-copy transfer) as far as the transfer says its bytes
// are final: a download's file as it grows, an upload's file at once. Always from the
// file's first byte, so a resumed download is hashed whole.
class TFileHasher {
public:
  // Opens `path` for reading; raises with the file's error.
  TFileHasher(const std::string& path, TServerChecksum::TAlgorithm algorithm);
  // Stops the thread (its work is dropped).
  ~TFileHasher();
  TFileHasher(const TFileHasher&) = delete;
  TFileHasher& operator=(const TFileHasher&) = delete;

  // The file's first `bytes` are final and may be hashed; any thread.
  void Reach(uint64_t bytes);
  // Waits until the file's first `size` bytes are hashed: their digest in lower-case hex.
  // Raises a read error, or a file that ended before `size`.
  std::string Finish(uint64_t size);

private:
  void Work();

  int FFd = -1;
  TServerChecksum::TAlgorithm FAlgorithm;
  std::mutex FMutex;
  std::condition_variable FChanged;
  uint64_t FReached = 0;
  uint64_t FHashed = 0;
  bool FFinishing = false;
  bool FQuit = false;
  bool FDone = false;
  std::string FHex;
  std::exception_ptr FError;
  std::thread FThread;
};
