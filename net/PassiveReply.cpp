/*
 * Finds the port in a server's passive-mode reply by scanning free text for the first group of the
 * right shape. Both parsers read digits through Number, which moves the position on, and go on to
 * a later candidate when one does not fit.
 */
#include "net/PassiveReply.h"

#include <algorithm>
#include <cstddef>

namespace {

constexpr long Beyond = 65536;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// The decimal number at `pos` (advanced past it), capped at Beyond; nothing
// when no digit stands there.
std::optional<long> Number(const std::string& text, std::size_t& pos) {
  if (pos >= text.size() || !IsDigit(text[pos]))
    return std::nullopt;
  long value = 0;
  // Capping at each digit keeps the value from overflowing however long the run is: "99999" goes
  // from 9999 to 99999 and is cut to 65536.
  for (; pos < text.size() && IsDigit(text[pos]); ++pos)
    value = std::min(value * 10 + (text[pos] - '0'), Beyond);
  return value;
}

} // namespace

std::optional<long> ExtendedPassivePort(const std::string& text) {
  for (std::size_t open = text.find('('); open != std::string::npos;
       open = text.find('(', open + 1)) {
    std::size_t pos = open + 1;
    if (pos + 3 > text.size())
      break;
    char d = text[pos];
    // RFC 2428 allows any printable character but a digit could not be told
    // from the port.
    if (d <= ' ' || d > '~' || IsDigit(d) || text[pos + 1] != d || text[pos + 2] != d)
      continue;
    pos += 3;
    std::optional<long> port = Number(text, pos);
    if (port && pos + 1 < text.size() && text[pos] == d && text[pos + 1] == ')')
      return port;
  }
  return std::nullopt;
}

std::optional<long> PassivePort(const std::string& text) {
  for (std::size_t start = 0; start < text.size(); ++start) {
    // Starts only at the first digit of a run; otherwise a failed "127" would be tried again as
    // "27".
    if (!IsDigit(text[start]) || (start > 0 && IsDigit(text[start - 1])))
      continue;
    long numbers[6];
    std::size_t pos = start;
    int count = 0;
    while (count < 6) {
      std::optional<long> number = Number(text, pos);
      if (!number)
        break;
      numbers[count++] = *number;
      if (count < 6 && (pos >= text.size() || text[pos] != ','))
        break;
      if (count < 6)
        ++pos;
    }
    if (count == 6) {
      long high = numbers[4], low = numbers[5];
      // With 25 and 46 as the last two numbers, the port is 25 * 256 + 46 = 6446.
      return high > 255 || low > 255 ? Beyond : high * 256 + low;
    }
  }
  return std::nullopt;
}
