/*
 * Turns data fed in pieces into one hex digest. The constructor chooses the engine: a non-null
 * OpenSSL context serves SHA-256, SHA-1 or MD5, a null one means zlib's running CRC32, and the
 * other methods branch on that pointer alone. Pieces must be added in file order, and Hex comes
 * once, after the last of them, because it finalises the OpenSSL context.
 */
#include "net/FileDigest.h"

#include "platform/Exception.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>

namespace {

const EVP_MD* EvpOf(TServerChecksum::TAlgorithm algorithm) {
  switch (algorithm) {
  case TServerChecksum::TAlgorithm::Sha256:
    return EVP_sha256();
  case TServerChecksum::TAlgorithm::Sha1:
    return EVP_sha1();
  case TServerChecksum::TAlgorithm::Md5:
    return EVP_md5();
  case TServerChecksum::TAlgorithm::Crc32:
    // Null is no error here: it tells the constructor to leave Context null.
    return nullptr;
  }
  return nullptr;
}

std::string HexOf(const unsigned char* bytes, std::size_t size) {
  static const char Digits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    hex += Digits[bytes[i] >> 4];
    hex += Digits[bytes[i] & 15];
  }
  return hex;
}

} // namespace

struct TFileDigest::TState {
  EVP_MD_CTX* Context = nullptr;
  uLong Crc = crc32(0, nullptr, 0);
};

TFileDigest::TFileDigest(TServerChecksum::TAlgorithm algorithm)
    : FState(std::make_unique<TState>()) {
  if (const EVP_MD* md = EvpOf(algorithm)) {
    FState->Context = EVP_MD_CTX_new();
    if (!FState->Context || EVP_DigestInit_ex(FState->Context, md, nullptr) != 1) {
      // The destructor does not run when a constructor throws, so the context is freed here; null
      // is accepted.
      EVP_MD_CTX_free(FState->Context);
      throw Exception("The " + TServerChecksum::NameOf(algorithm) + " digest is not available");
    }
  }
}

TFileDigest::~TFileDigest() {
  EVP_MD_CTX_free(FState->Context);
}

void TFileDigest::Add(const char* data, std::size_t size) {
  if (FState->Context) {
    EVP_DigestUpdate(FState->Context, data, size);
    return;
  }
  // zlib takes at most 4 GiB less one at a time.
  while (size > 0) {
    // The length parameter is a 32-bit uInt, so 5 GiB goes in as five pieces of 1 GiB.
    const auto piece = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
    FState->Crc = crc32(FState->Crc, reinterpret_cast<const Bytef*>(data), piece);
    data += piece;
    size -= piece;
  }
}

std::string TFileDigest::Hex() {
  if (!FState->Context) {
    // Most significant byte first, whatever the machine's byte order: 0x00ab12cd gives "00ab12cd",
    // leading zeros kept.
    const unsigned char bytes[4] = {static_cast<unsigned char>(FState->Crc >> 24),
                                    static_cast<unsigned char>(FState->Crc >> 16),
                                    static_cast<unsigned char>(FState->Crc >> 8),
                                    static_cast<unsigned char>(FState->Crc)};
    return HexOf(bytes, sizeof bytes);
  }
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(FState->Context, bytes, &size);
  return HexOf(bytes, size);
}
