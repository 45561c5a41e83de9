/*
 * Picks how to ask a server for a file's checksum and reads the digest out of its reply. Choose
 * goes through Known in order of strength, first against HASH's list and then against the
 * X-commands, and the object it returns keeps that choice for everything after. When NeedsSelect
 * is true, SelectCommand has to be sent before Command, since Digest turns down a HASH reply that
 * names another algorithm. Digest gives none for whatever it can't match, so a caller never gets a
 * partial or foreign digest.
 */
#include "net/ServerChecksum.h"

#include "net/TextTokens.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace {

using TAlgorithm = TServerChecksum::TAlgorithm;

// Each algorithm's names and digest length, strongest first: the order of preference.
struct TKnownAlgorithm {
  TAlgorithm Algorithm;
  const char* Name;
  const char* XCommand;
  std::size_t HexLength;
};
constexpr std::array<TKnownAlgorithm, 4> Known = {{{TAlgorithm::Sha256, "SHA-256", "XSHA256", 64},
                                                   {TAlgorithm::Sha1, "SHA-1", "XSHA1", 40},
                                                   {TAlgorithm::Md5, "MD5", "XMD5", 32},
                                                   {TAlgorithm::Crc32, "CRC32", "XCRC", 8}}};

// The search result is used without a check against the end, so every TAlgorithm value needs its
// row in Known; add both together.
const TKnownAlgorithm& KnownOf(TAlgorithm algorithm) {
  return *std::find_if(Known.begin(), Known.end(),
                       [algorithm](const auto& known) { return known.Algorithm == algorithm; });
}

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool IsHex(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// The next word of `text` up to a space; the text loses it and the spaces after it.
std::string NextWord(std::string& text) {
  std::string word;
  SplitOff(text, " ", word);
  const std::size_t next = text.find_first_not_of(' ');
  text.erase(0, next == std::string::npos ? text.size() : next);
  return word;
}

// Whole decimal digits as a number is written (no leading zero), at most 19 of them (fits
// 64 bits).
std::optional<uint64_t> Number(const std::string& digits) {
  if (digits.empty() || digits.size() > 19 || (digits.size() > 1 && digits[0] == '0') ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  // The checks above have to come first: stoull would skip leading blanks, take a sign and throw
  // on a text without digits. The largest text let through, nineteen nines, is below 2^64 (about
  // 1.8e19), so it can't throw for range either.
  return std::stoull(digits);
}

// HASH's list ("CRC32;MD5;SHA-1*;SHA-256;"): whether `name` is in it, and starred.
struct TListed {
  bool Offered = false;
  bool Selected = false;
};

TListed Find(const std::string& list, const std::string& name) {
  std::string rest = list, entry;
  while (!rest.empty()) {
    SplitOff(rest, ";", entry);
    entry = TrimControls(entry);
    // The star is taken off before the names are compared, so "SHA-1*" still matches "SHA-1" and
    // comes back as offered and selected. The empty test guards back().
    const bool starred = !entry.empty() && entry.back() == '*';
    if (starred)
      entry.pop_back();
    if (Lower(entry) == Lower(name))
      return {true, starred};
  }
  return {};
}

} // namespace

std::string TServerChecksum::NameOf(TAlgorithm algorithm) {
  return KnownOf(algorithm).Name;
}

std::size_t TServerChecksum::HexLength(TAlgorithm algorithm) {
  return KnownOf(algorithm).HexLength;
}

std::optional<TServerChecksum> TServerChecksum::Choose(const TServerFeatures& features) {
  const std::string list = features.Parameters("HASH");
  for (const TKnownAlgorithm& known : Known)
    if (TListed listed = Find(list, known.Name); listed.Offered)
      return TServerChecksum(known.Algorithm, true, listed.Selected);
  // Reached only when HASH is not listed or names none of the known algorithms. A server with
  // "HASH MD5" and XSHA256 is therefore asked for MD5 by HASH, although the other is stronger.
  for (const TKnownAlgorithm& known : Known)
    if (features.Has(known.XCommand))
      return TServerChecksum(known.Algorithm, false, false);
  return std::nullopt;
}

std::string TServerChecksum::Name() const {
  return NameOf(FAlgorithm);
}

std::string TServerChecksum::Command() const {
  return (FByHash ? std::string("HASH") : std::string(KnownOf(FAlgorithm).XCommand)) + " ";
}

std::optional<std::string> TServerChecksum::Digest(int code, const std::string& text,
                                                   uint64_t size) const {
  // HASH answers count only with 213, the X-commands' with 250 or 213; any other code, a refusal
  // included, gives none before the text is looked at.
  if (FByHash)
    return code == 213 ? HashDigest(TrimControls(text), size) : std::nullopt;
  return code == 250 || code == 213 ? XDigest(TrimControls(text)) : std::nullopt;
}

// "SHA-256 0-1234 hex name": the algorithm asked for, the whole file, a digest of its length.
std::optional<std::string> TServerChecksum::HashDigest(const std::string& text,
                                                       uint64_t size) const {
  std::string rest = text;
  const std::string algorithm = NextWord(rest);
  const std::string range = NextWord(rest);
  const std::string hex = NextWord(rest);
  if (Lower(algorithm) != Lower(Name()))
    return std::nullopt;
  const std::size_t dash = range.find('-');
  if (dash == std::string::npos)
    return std::nullopt;
  const auto from = Number(range.substr(0, dash));
  const auto to = Number(range.substr(dash + 1));
  // An empty optional equals no number, so a bound that Number turned down fails here too. The
  // range's end must be the size itself: for 1234 bytes "0-1234" passes and "0-1233" does not.
  if (from != 0u || to != size || hex.size() != HexLength(FAlgorithm) || !IsHex(hex))
    return std::nullopt;
  return Lower(hex);
}

// "HEX" alone (a CRC may come without its leading zeros).
std::optional<std::string> TServerChecksum::XDigest(const std::string& text) const {
  const std::size_t length = HexLength(FAlgorithm);
  if (!IsHex(text) || text.size() > length)
    return std::nullopt;
  if (text.size() < length && FAlgorithm != TAlgorithm::Crc32)
    return std::nullopt;
  // For a CRC "1A2B3C" two zeros go in front, giving "001a2b3c"; the other algorithms have their
  // full length by now and get none. The length test above keeps this unsigned subtraction from
  // wrapping.
  return std::string(length - text.size(), '0') + Lower(text);
}
