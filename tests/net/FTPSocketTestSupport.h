#pragma once

#include "net/FTPSocket.h"

#include "ErrorOf.h"

#include <chrono>
#include <functional>
#include <future>
#include <string>

// True when another thread can take the client's lock within a second. A lock
// left held is given back here so the waiting thread (and the test) can end.
inline bool LockIsFree(TFTPSocket& ftp) {
  auto taken = std::async(std::launch::async, [&ftp] {
    ftp.Lock.Acquire();
    ftp.Lock.Release();
  });
  if (taken.wait_for(std::chrono::seconds(1)) == std::future_status::ready)
    return true;
  ftp.Lock.Release();
  taken.wait();
  return false;
}

// Logs `ftp` in to 127.0.0.1:`port`.
inline void LogInTo(TFTPSocket& ftp, int port, const std::string& user = "anonymous",
                    const std::string& password = "guest@example.com") {
  ftp.Login.Host = "127.0.0.1";
  ftp.Login.Port = static_cast<uint32_t>(port);
  ftp.Login.User = user;
  ftp.Login.Password = password;
  ftp.ResponseTimeout = 3;
  ftp.Open();
}

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Deterministic bytes that differ from block to block.
inline std::string PatternBytes(std::size_t size) {
  std::string bytes(size, '\0');
  uint32_t state = 12345;
  for (auto& b : bytes) {
    state = state * 1103515245u + 12345u;
    b = static_cast<char>(state >> 24);
  }
  return bytes;
}
