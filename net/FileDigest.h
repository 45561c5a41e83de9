#pragma once

#include "net/ServerChecksum.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The client's side of a checksum: SHA-256, SHA-1 and MD5 by OpenSSL, CRC32 by zlib,
// fed piece by piece.
class TFileDigest {
public:
  explicit TFileDigest(TServerChecksum::TAlgorithm algorithm);
  ~TFileDigest();
  TFileDigest(const TFileDigest&) = delete;
  TFileDigest& operator=(const TFileDigest&) = delete;

  void Add(const char* data, std::size_t size);
  // The digest of everything added, in lower-case hex; ends the digest.
  std::string Hex();

private:
  struct TState;
  std::unique_ptr<TState> FState;
};
