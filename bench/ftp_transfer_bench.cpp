// One download or upload with TFTPSocket, timed from connect to quit, with
// the block events counted as the transfer queue would.
//
//   ftp_transfer_bench get HOST PORT REMOTE LOCAL [USER]
//   ftp_transfer_bench put HOST PORT LOCAL REMOTE [USER]
//
// Without USER the log-in is anonymous; a user's password is read from the
// environment variable FTP_PASSWORD so it never shows in a process list.
// FTP_MODE=active uses active data connections; passive (the client's
// default) otherwise. BENCH_BUFFERED=1 keeps the transfer to the buffered copy
// (no splice or sendfile). bench/ftp_transfer.sh runs this beside curl and a
// plain copy.
// With FTP_TLS_CAFILE set the connection requires TLS, trusting that authority;
// FTP_TLS_MAX=1.2 caps it at TLS 1.2.
#include "net/FTPSocket.h"

#include <openssl/tls1.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

int main(int argc, char** argv) {
  if (argc < 6 || (std::string(argv[1]) != "get" && std::string(argv[1]) != "put")) {
    std::fprintf(stderr, "usage: %s get|put HOST PORT SOURCE TARGET [USER]\n", argv[0]);
    return 2;
  }
  const bool download = std::string(argv[1]) == "get";
  TFTPSocket ftp;
  ftp.Login.Host = argv[2];
  ftp.Login.Port = static_cast<uint32_t>(std::atoi(argv[3]));
  const char* mode = std::getenv("FTP_MODE");
  ftp.Login.Passive = !(mode && std::string(mode) == "active");
  if (argc > 6) {
    ftp.Login.User = argv[6];
    const char* password = std::getenv("FTP_PASSWORD");
    ftp.Login.Password = password ? password : "";
  } else {
    ftp.Login.User = "anonymous";
    ftp.Login.Password = "bench@example.com";
  }
  if (const char* caFile = std::getenv("FTP_TLS_CAFILE")) {
    ftp.Login.Encryption = TEncryption::Require;
    ftp.TlsSettings.CAFile = caFile;
    const char* maxVersion = std::getenv("FTP_TLS_MAX");
    if (maxVersion && std::string(maxVersion) == "1.2")
      ftp.TlsSettings.MaxVersion = TLS1_2_VERSION;
  }
  uint64_t bytes = 0;
  uint64_t blocks = 0;
  auto count = [&](TFTPSocket&, uint32_t size) {
    bytes += size;
    ++blocks;
  };
  const TFTPOnBlockXFer onRecv = count;
  const TFTPOnBlockXFer onSend = count;
  const char* buffered = std::getenv("BENCH_BUFFERED");
  ftp.ZeroCopy = !(buffered && std::string(buffered) == "1");

  auto start = std::chrono::steady_clock::now();
  try {
    ftp.Open();
    if (download)
      ftp.RetrieveFile({argv[4], argv[5], 0, 0, onRecv});
    else
      ftp.StoreFile({argv[5], argv[4], 0, 0, onSend});
    ftp.Close();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
    return 1;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s %llu bytes in %llu events, %.3f s, %.1f MiB/s, %s\n", download ? "get" : "put",
              static_cast<unsigned long long>(bytes), static_cast<unsigned long long>(blocks),
              seconds, static_cast<double>(bytes) / (1 << 20) / seconds,
              ftp.ZeroCopyUsed() ? "zero-copy" : "buffered");
  return 0;
}
