#include "net/ListingParser.h"

#include "net/TextTokens.h"

#include <cctype>
#include <limits>
#include <string_view>

namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsDecimal(std::string_view text) {
  if (text.empty())
    return false;
  for (char c : text)
    if (!IsDigit(c))
      return false;
  return true;
}

// A decimal count of bytes; 0 when the text is not one or does not fit.
uint64_t SizeOrZero(std::string_view text) {
  if (!IsDecimal(text))
    return 0;
  uint64_t value = 0;
  for (char c : text) {
    unsigned digit = static_cast<unsigned>(c - '0');
    if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10)
      return 0;
    value = value * 10 + digit;
  }
  return value;
}

// Digits in groups separated by `separator`, each group within the lengths.
bool IsDigitGroups(const std::string& text, char separator, int groups, std::size_t minLength,
                   std::size_t maxLength) {
  std::size_t start = 0;
  for (int group = 0; group < groups; ++group) {
    std::size_t end = group + 1 < groups ? text.find(separator, start) : text.size();
    if (end == std::string::npos)
      return false;
    std::size_t length = end - start;
    if (length < minLength || length > maxLength)
      return false;
    for (std::size_t i = start; i < end; ++i)
      if (!IsDigit(text[i]))
        return false;
    start = end + 1;
  }
  return true;
}

bool IsDosDate(const std::string& token) {
  // 12-31-20 or 12-31-2020
  std::size_t last = token.rfind('-');
  return last != std::string::npos && IsDigitGroups(token.substr(0, last), '-', 2, 1, 2) &&
         IsDigitGroups(token.substr(last + 1), '-', 1, 2, 4);
}

bool IsDosTime(const std::string& token) {
  // 10:00PM, 10:00am or 22:00
  std::string clock = token;
  if (clock.size() > 2) {
    std::string suffix = clock.substr(clock.size() - 2);
    for (char& c : suffix)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (suffix == "AM" || suffix == "PM")
      clock.erase(clock.size() - 2);
  }
  std::size_t colon = clock.find(':');
  return colon != std::string::npos && IsDigitGroups(clock.substr(0, colon), ':', 1, 1, 2) &&
         IsDigitGroups(clock.substr(colon + 1), ':', 1, 2, 2);
}

// Whitespace-separated word at `pos`; `pos` moves past it.
std::string NextWord(const std::string& line, std::size_t& pos) {
  while (pos < line.size() && line[pos] == ' ')
    ++pos;
  std::size_t start = pos;
  while (pos < line.size() && line[pos] != ' ')
    ++pos;
  return line.substr(start, pos - start);
}

bool ParseDosLine(const std::string& line, TFileItem& item, bool& recognised) {
  std::size_t pos = 0;
  recognised = false;
  // A DOS date begins with a digit; a Unix line never does.
  std::size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos || !IsDigit(line[first]))
    return false;
  if (!IsDosDate(NextWord(line, pos)) || !IsDosTime(NextWord(line, pos)))
    return false;
  std::string sizeOrDir = NextWord(line, pos);
  bool directory = sizeOrDir == "<DIR>";
  if (!directory && !IsDecimal(sizeOrDir))
    return false;
  recognised = true;
  // The columns are padded with blanks, so blanks before the name are padding.
  while (pos < line.size() && line[pos] == ' ')
    ++pos;
  std::string name = line.substr(pos);
  if (name.empty() || name == ".")
    return false;
  item.Kind = directory || name == ".." ? TFileKind::Directory : TFileKind::File;
  item.Name = name;
  item.Size = directory ? 0 : SizeOrZero(sizeOrDir);
  return true;
}

// The fields of a Unix line: the first and fifth token and where the name begins.
struct TUnixFields {
  std::string_view Permissions;
  std::string_view Size;
  std::size_t NameStart = 0;
};

// Quotes may group a token's blanks: the token rule reads the line.
TUnixFields QuotedUnixFields(const std::string& line, std::string& permissions, std::string& size) {
  std::string rest = line;
  std::string dropped;
  NextToken(rest, " ", permissions);
  for (int i = 0; i < 3; ++i) // link count, owner, group
    NextToken(rest, " ", dropped);
  NextToken(rest, " ", size);
  for (int i = 0; i < 3; ++i) // month, day, time or year
    NextToken(rest, " ", dropped);
  // The rest begins with the blank that ended the eighth token.
  return {permissions, size, line.size() - rest.size() + 1};
}

// The same rule without quotes, on the line in place: a listing has many lines.
TUnixFields PlainUnixFields(const std::string& line) {
  std::size_t pos = 0;
  auto next = [&] {
    while (pos < line.size() && IsTokenBlank(line[pos]))
      ++pos;
    std::size_t start = pos;
    while (pos < line.size() && line[pos] != ' ')
      ++pos;
    return std::string_view(line).substr(start, pos - start);
  };
  TUnixFields fields;
  fields.Permissions = next();
  for (int i = 0; i < 3; ++i)
    next();
  fields.Size = next();
  for (int i = 0; i < 3; ++i)
    next();
  fields.NameStart = pos + 1;
  return fields;
}

// The permissions field when it is a Unix mode: a type letter and nine
// permission letters.
std::string UnixModeText(std::string_view field) {
  if (field.size() != 10 || std::string_view("-dlcbps").find(field[0]) == std::string_view::npos)
    return "";
  for (std::size_t i = 1; i < 10; ++i)
    if (std::string_view("rwxsStTl-").find(field[i]) == std::string_view::npos)
      return "";
  return std::string(field);
}

bool ParseUnixLine(const std::string& line, TFileItem& item) {
  std::string permissions, size;
  const TUnixFields fields = line.find('"') == std::string::npos
                                 ? PlainUnixFields(line)
                                 : QuotedUnixFields(line, permissions, size);
  if (fields.NameStart >= line.size() || fields.Size.empty())
    return false;
  std::string_view name = std::string_view(line).substr(fields.NameStart);
  if (name == ".")
    return false;
  item.Kind = fields.Permissions.find('d') != std::string_view::npos || name == ".."
                  ? TFileKind::Directory
                  : TFileKind::File;
  item.Name.assign(name);
  item.Size = SizeOrZero(fields.Size);
  item.Link = !fields.Permissions.empty() && fields.Permissions.front() == 'l';
  item.Mode = UnixModeText(fields.Permissions);
  return true;
}

} // namespace

bool ParseListingLine(const std::string& line, TFileItem& item) {
  bool dos = false;
  TFileItem parsed;
  bool added = ParseDosLine(line, parsed, dos);
  if (!dos)
    added = ParseUnixLine(line, parsed);
  if (added)
    item = std::move(parsed);
  return added;
}

std::string SafeLocalName(const std::string& listedName) {
  std::string name = listedName;
  for (char& c : name)
    if (c == '/' || c == '\0')
      c = '_';
  if (name.empty() || name == "." || name == "..")
    name = std::string(name.empty() ? 1 : name.size(), '_');
  return name;
}
