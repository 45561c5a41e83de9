#pragma once

#include "net/ServerFeatures.h"

#include <cstdint>
#include <optional>
#include <string>

// How a server is asked for its checksum of a file, and what its answer says. HASH
// ("HASH name", its algorithm chosen with "OPTS HASH SHA-256" unless FEAT stars it as
// the selected one; reply "213 SHA-256 0-size hex name") is preferred, else the older
// one-algorithm commands (XSHA256, XSHA1, XMD5, XCRC; reply "250 HEX"). A reply that is
// not exactly what was asked for (another algorithm, a part of the file, a digest of the
// wrong length or not hex) is not believed.
class TServerChecksum {
public:
  // Strongest first: the order of preference.
  enum class TAlgorithm { Sha256, Sha1, Md5, Crc32 };

  // The best way the features offer; none when they offer no checksum.
  static std::optional<TServerChecksum> Choose(const TServerFeatures& features);

  TAlgorithm Algorithm() const { return FAlgorithm; }
  // "SHA-256", "SHA-1", "MD5", "CRC32": the name HASH uses and messages show.
  std::string Name() const;
  // True: HASH; false: the algorithm's own X-command.
  bool ByHash() const { return FByHash; }
  // HASH's algorithm has to be chosen first (it is not the one FEAT stars).
  bool NeedsSelect() const { return FByHash && !FSelected; }
  // "OPTS HASH SHA-256".
  std::string SelectCommand() const { return "OPTS HASH " + Name(); }
  // "HASH " or "XSHA256 ": the command before the file's name.
  std::string Command() const;

  // The digest in lower-case hex from the final reply line (its code and text), for a
  // file of `size` bytes; none when the reply is a refusal or not believable.
  std::optional<std::string> Digest(int code, const std::string& text, uint64_t size) const;

  // Hex digits of the algorithm's digest.
  static std::size_t HexLength(TAlgorithm algorithm);
  static std::string NameOf(TAlgorithm algorithm);

private:
  TServerChecksum(TAlgorithm algorithm, bool byHash, bool selected)
      : FAlgorithm(algorithm), FByHash(byHash), FSelected(selected) {}
  std::optional<std::string> HashDigest(const std::string& text, uint64_t size) const;
  std::optional<std::string> XDigest(const std::string& text) const;

  TAlgorithm FAlgorithm;
  bool FByHash;
  bool FSelected;
};
