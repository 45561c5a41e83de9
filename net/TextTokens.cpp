#include "net/TextTokens.h"

namespace {

bool IsTokenBlank(char c) {
  return c == ' ' || c == '\t' || c == '\b' || c == '\r' || c == '\n';
}

} // namespace

void SplitOff(std::string& source, const std::string& delimiter, std::string& head) {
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
