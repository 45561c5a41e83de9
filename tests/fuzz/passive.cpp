// The text of a reply to EPSV or PASV.
// Properties: a port found is within 0..65536 (65536 standing for any
// number beyond the range), and both parsers agree with a plain reading of
// their rule by regular expression: EPSV the first "(ddd<port>d)" with a
// printable, non-digit delimiter d; PASV the first six numbers joined by
// commas, the port p5 * 256 + p6.
#include "FuzzCheck.h"

#include "net/PassiveReply.h"

#include <regex>

namespace {

constexpr long Beyond = 65536;
// The regular expressions recurse per character: longer texts only check the range.
constexpr std::size_t RegexLimit = 400;

long Capped(const std::string& digits) {
  long value = 0;
  for (char c : digits)
    value = std::min(value * 10 + (c - '0'), Beyond);
  return value;
}

std::optional<long> ExtendedByRegex(const std::string& text) {
  static const std::regex group(R"(\(([!-/:-~])\1\1([0-9]+)\1\))");
  std::smatch match;
  if (!std::regex_search(text, match, group))
    return std::nullopt;
  return Capped(match[2].str());
}

std::optional<long> PassiveByRegex(const std::string& text) {
  static const std::regex six(
      R"((?:^|[^0-9])([0-9]+),([0-9]+),([0-9]+),([0-9]+),([0-9]+),([0-9]+))");
  std::smatch match;
  if (!std::regex_search(text, match, six))
    return std::nullopt;
  long high = Capped(match[5].str()), low = Capped(match[6].str());
  return high > 255 || low > 255 ? Beyond : high * 256 + low;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = BytesOf(data, size);
  const std::optional<long> extended = ExtendedPassivePort(text);
  const std::optional<long> passive = PassivePort(text);
  Require(!extended || (*extended >= 0 && *extended <= Beyond), "EPSV port within 0..65536");
  Require(!passive || (*passive >= 0 && *passive <= Beyond), "PASV port within 0..65536");
  if (text.size() <= RegexLimit) {
    Require(extended == ExtendedByRegex(text), "EPSV as the rule reads");
    Require(passive == PassiveByRegex(text), "PASV as the rule reads");
  }
  return 0;
}
