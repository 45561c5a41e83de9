// The cost of verified downloads (a file compared with the server's SHA-256 after the
// transfer), each run timed from its start to its end:
//
//   verify_bench engine HOST PORT USER REMOTE LOCAL SIZE
//       one download through the transfer engine, as the window queues it; VERIFY=0 turns
//       the comparison off. The engine keeps the zero-copy path and hashes the file on a
//       thread of its own as it grows, then asks the server while it hashes the rest.
//   verify_bench serial HOST PORT USER REMOTE LOCAL SIZE
//       the other way: the buffered copy, each MiB hashed on the transfer's own thread as
//       it passes (read back from the page cache), then the server asked (TFTPSocket alone).
//   verify_bench serverhash HOST PORT USER REMOTE SIZE
//       the server's SHA-256 of REMOTE alone: what it costs the server after a transfer.
//   verify_bench hash FILE
//       the client's SHA-256 of FILE on one thread, from the page cache.
//
// The user's password comes from FTP_PASSWORD. Prints one line: what ran, the result and
// the seconds. bench/verify.sh runs these against ProFTPD.
#include "EngineWindow.h"
#include "net/FTPSocket.h"
#include "net/FileDigest.h"
#include "net/FileHasher.h"
#include "queue/TransferQueue.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

using TClock = std::chrono::steady_clock;

double Since(TClock::time_point start) {
  return std::chrono::duration<double>(TClock::now() - start).count();
}

TFtpLogin LoginOf(char** argv) {
  const char* password = std::getenv("FTP_PASSWORD");
  return {.Host = argv[2],
          .Port = static_cast<uint32_t>(std::atoi(argv[3])),
          .User = argv[4],
          .Password = password ? password : ""};
}

int Engine(char** argv) {
  const char* verify = std::getenv("VERIFY");
  TEngineWindow window;
  TTransferQueue queue(&window);
  queue.SetSlots(1);
  queue.SetPolicy({.Verify = !(verify && std::string(verify) == "0")});
  const auto start = TClock::now();
  queue.AddBatch({{.RemoteName = argv[5],
                   .RemoteDir = "/",
                   .LocalName = argv[6],
                   .Size = std::strtoull(argv[7], nullptr, 10),
                   .Login = LoginOf(argv)}});
  window.WaitForBatch();
  const double seconds = Since(start);
  const auto finished = queue.Finished();
  const bool done = finished.size() == 1 && finished[0].State == TJobState::Done;
  std::printf("engine %s %s %.3f s\n", done ? "done" : "FAILED",
              done && !finished[0].VerifiedBy.empty()
                  ? ("verified-" + finished[0].VerifiedBy).c_str()
                  : "unverified",
              seconds);
  return done ? 0 : 1;
}

TServerChecksum Sha256() {
  return *TServerChecksum::Choose(TServerFeatures::FromReply({" HASH SHA-256"}));
}

void Open(TFTPSocket& ftp, char** argv) {
  ftp.Login = LoginOf(argv);
  ftp.Open();
}

int Serial(char** argv) {
  const uint64_t size = std::strtoull(argv[7], nullptr, 10);
  const auto start = TClock::now();
  TFTPSocket ftp;
  Open(ftp, argv);
  ftp.ZeroCopy = false;
  TFileDigest digest(TServerChecksum::TAlgorithm::Sha256);
  auto buffer = std::make_unique<char[]>(1 << 20);
  int fd = -1;
  uint64_t hashed = 0;
  // Hashes what the transfer has written beyond what is hashed, a MiB at a time.
  auto hashUpTo = [&](uint64_t end, uint64_t step) {
    if (fd < 0)
      fd = ::open(argv[6], O_RDONLY);
    while (fd >= 0 && end - hashed >= step && hashed < end) {
      const auto want = static_cast<std::size_t>(std::min<uint64_t>(1 << 20, end - hashed));
      const ssize_t got = ::pread(fd, buffer.get(), want, static_cast<off_t>(hashed));
      if (got <= 0)
        break;
      digest.Add(buffer.get(), static_cast<std::size_t>(got));
      hashed += static_cast<uint64_t>(got);
    }
  };
  ftp.RetrieveFile({.RemoteName = argv[5],
                    .LocalName = argv[6],
                    .ListedSize = size,
                    .OnBlock = [&](TFTPSocket& sender, uint32_t) {
                      hashUpTo(sender.BytesTransferred(), 1 << 20);
                    }});
  hashUpTo(size, 1);
  const std::string ours = digest.Hex();
  const auto theirs = ftp.RemoteChecksum(Sha256(), argv[5], size);
  ftp.Close();
  const double seconds = Since(start);
  if (fd >= 0)
    ::close(fd);
  const bool same = theirs && *theirs == ours;
  std::printf("serial %s %.3f s\n", same ? "verified-SHA-256" : "MISMATCH", seconds);
  return same ? 0 : 1;
}

int ServerHash(char** argv) {
  TFTPSocket ftp;
  Open(ftp, argv);
  const auto start = TClock::now();
  const auto theirs = ftp.RemoteChecksum(Sha256(), argv[5], std::strtoull(argv[6], nullptr, 10));
  const double seconds = Since(start);
  ftp.Close();
  std::printf("serverhash %s %.3f s\n", theirs ? theirs->c_str() : "none", seconds);
  return theirs ? 0 : 1;
}

int Hash(const char* path) {
  struct stat info {};
  if (::stat(path, &info) != 0)
    return 1;
  const auto start = TClock::now();
  TFileHasher hasher(path, TServerChecksum::TAlgorithm::Sha256);
  const std::string hex = hasher.Finish(static_cast<uint64_t>(info.st_size));
  std::printf("hash %s %.3f s\n", hex.c_str(), Since(start));
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  try {
    if (mode == "engine" && argc == 8)
      return Engine(argv);
    if (mode == "serial" && argc == 8)
      return Serial(argv);
    if (mode == "serverhash" && argc == 7)
      return ServerHash(argv);
    if (mode == "hash" && argc == 3)
      return Hash(argv[2]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  std::fprintf(stderr,
               "usage: %s engine|serial HOST PORT USER REMOTE LOCAL SIZE\n"
               "       %s serverhash HOST PORT USER REMOTE SIZE\n       %s hash FILE\n",
               argv[0], argv[0], argv[0]);
  return 2;
}
