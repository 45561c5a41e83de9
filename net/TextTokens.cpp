/*
 * Takes text apart from the front: SplitOff cuts at a delimiter string, NextToken at delimiter
 * characters with quoting, and both shorten the caller's string, so repeated calls walk through
 * it. ParseHostPort builds on SplitOff and ParsePort to turn an address into host and port, and
 * FormatHostPort puts back the brackets it expects. The remaining functions test or trim
 * characters, and nothing here keeps state between calls.
 */
#include "net/TextTokens.h"

#include "platform/Exception.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>

void SplitOff(std::string& source, const std::string& delimiter, std::string& head) {
  // An empty delimiter counts as not found, because find would match it at 0 and the source would
  // never get shorter.
  std::size_t found = delimiter.empty() ? std::string::npos : source.find(delimiter);
  if (found == std::string::npos) {
    head = source;
    source.clear();
    return;
  }
  head = source.substr(0, found);
  source.erase(0, found + delimiter.size());
}

void NextToken(std::string& source, const std::string& delimiters, std::string& token) {
  auto isDelimiter = [&](char c) { return delimiters.find(c) != std::string::npos; };
  token.clear();
  std::size_t pos = 0;
  while (pos < source.size() && (IsTokenBlank(source[pos]) || isDelimiter(source[pos])))
    ++pos;
  bool quoted = false;
  for (; pos < source.size(); ++pos) {
    char c = source[pos];
    // Quotes may open and close inside a token and are dropped: a"b c"d with a space as delimiter
    // gives ab cd. An unclosed quote takes the rest of the source.
    if (c == '"' && !quoted) {
      quoted = true;
    } else if (c == '"') {
      if (pos + 1 == source.size()) {
        ++pos;
        break;
      }
      if (source[pos + 1] == '"') {
        token += '"';
        ++pos;
      } else {
        quoted = false;
      }
    } else if (!quoted && isDelimiter(c)) {
      break;
    } else {
      token += c;
    }
  }
  source.erase(0, pos);
}

bool HasLineBreak(const std::string& text) {
  return text.find_first_of("\r\n") != std::string::npos;
}

bool HasControlCharacter(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 32 || c == 127; });
}

std::string TrimControls(const std::string& text) {
  std::size_t first = 0, last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ')
    ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ')
    --last;
  return text.substr(first, last - first);
}

bool IsPortNumber(long long value) {
  return value >= 0 && value <= 65535;
}

int ParsePort(const std::string& text, int fallback) {
  const char* blanks = " \t\n\v\f\r";
  std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos)
    return fallback;
  std::size_t last = text.find_last_not_of(blanks) + 1;
  bool negative = text[first] == '-';
  if (text[first] == '+' || negative)
    ++first;
  if (first == last)
    return fallback;
  long long value = 0;
  for (std::size_t i = first; i < last; ++i) {
    if (text[i] < '0' || text[i] > '9')
      return fallback;
    value = value * 10 + (text[i] - '0');
    // Checking after each digit keeps the value small, so a long run of digits cannot overflow;
    // 65536 is turned down at its last digit.
    if (!IsPortNumber(value))
      return fallback;
  }
  // "-0" is still port 0; any other negative number is none.
  if (negative && value != 0)
    return fallback;
  return static_cast<int>(value);
}

namespace {

bool IsIpv6Literal(const std::string& text) {
  in6_addr address;
  // inet_pton takes no zone, so "fe80::1%eth0" is tested as "fe80::1"; the caller still returns
  // the full text as host.
  std::string bare = text.substr(0, text.find('%'));
  return bare.find(':') != std::string::npos && inet_pton(AF_INET6, bare.c_str(), &address) == 1;
}

[[noreturn]] void BadBrackets(const std::string& text) {
  throw Exception("Invalid address \"" + text +
                  "\": brackets must enclose an IPv6 address, as in [2001:db8::1]:21");
}

} // namespace

THostPort ParseHostPort(const std::string& text, int defaultPort, TPortText portText) {
  std::string rest = text, host, port;
  if (!rest.empty() && rest[0] == '[') {
    std::size_t close = rest.find(']');
    if (close == std::string::npos || rest.find('[', 1) < close)
      BadBrackets(text);
    host = rest.substr(1, close - 1);
    rest.erase(0, close + 1);
    if (!rest.empty() && rest[0] != ':')
      BadBrackets(text);
    // For "[::1]:2121" the rest is ":2121" here and becomes "2121". When nothing follows the
    // bracket, the erase does nothing and the default port applies.
    rest.erase(0, 1);
  } else if (rest.find_first_of("[]") != std::string::npos) {
    BadBrackets(text);
  } else if (IsIpv6Literal(rest)) {
    return {rest, defaultPort};
  } else {
    SplitOff(rest, ":", host);
  }
  if (rest.find_first_of("[]") != std::string::npos)
    BadBrackets(text);
  // "host:21:x" gives port 21 with UpToColon; otherwise the port text is "21:x", which is no
  // number, so the default applies.
  if (portText == TPortText::UpToColon)
    SplitOff(rest, ":", port);
  else
    port = rest;
  // Port 0 names no server: nothing can be reached there.
  const int parsed = ParsePort(port, defaultPort);
  return {host, parsed == 0 ? defaultPort : parsed};
}

std::string FormatHostPort(const std::string& host, int port) {
  const bool ipv6 = host.find(':') != std::string::npos;
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}
