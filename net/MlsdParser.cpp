/*
 * Turns lines of an MLSD listing ("type=file;size=10; a.txt") into file items and converts the
 * protocol's time stamps both ways. FactsEnd checks the facts and finds the blank that ends them;
 * ParseMlsdLine then has ReadFacts pick out the few it uses and fills the item from them, taking
 * everything after that blank as the name. ParseListedLine sends a line here or to the LIST
 * parser, as its caller says.
 */
#include "net/MlsdParser.h"

#include "net/ListingParser.h"

#include <cctype>
#include <ctime>
#include <limits>

namespace {

std::string Lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool AllDigits(const std::string& text) {
  if (text.empty())
    return false;
  for (char c : text)
    if (c < '0' || c > '9')
      return false;
  return true;
}

// At most 19 digits: 9999999999999999999 still fits in 64 bits, so stoull cannot overflow.
std::optional<uint64_t> Decimal(const std::string& text) {
  if (!AllDigits(text) || text.size() > 19)
    return std::nullopt;
  return std::stoull(text);
}

// Where the facts end: the blank before the name. npos when the line has
// no facts ("name=value;" each) before a blank.
std::size_t FactsEnd(const std::string& line) {
  std::size_t blank = line.find(' ');
  if (blank == std::string::npos || blank == 0 || line[blank - 1] != ';')
    return std::string::npos;
  std::size_t start = 0;
  // Each fact needs a name before its "=". In "type=file;size=10; a.txt" start goes 0, 10, 18, and
  // 18 is the blank.
  while (start < blank) {
    std::size_t end = line.find(';', start);
    std::size_t equals = line.find('=', start);
    if (equals == std::string::npos || equals >= end || equals == start)
      return std::string::npos;
    start = end + 1;
  }
  return blank;
}

struct TFacts {
  std::string Type;
  std::string Size;
  std::string Modify;
  std::string UnixMode;
};

// "0755" of a folder as a Unix listing writes it: "drwxr-xr-x"; empty when
// the fact is no octal mode. pyftpdlib writes "0o755".
std::string ModeText(const TFacts& facts, TFileKind kind, bool link) {
  std::string octal = facts.UnixMode;
  // Removed before the length check, which "0o755" with its five characters would fail.
  if (octal.size() > 2 && octal[0] == '0' && (octal[1] == 'o' || octal[1] == 'O'))
    octal.erase(0, 2);
  if (octal.empty() || octal.size() > 4 || octal.find_first_not_of("01234567") != std::string::npos)
    return "";
  // Only the nine permission bits are kept: "4755" reads the same as "0755".
  const unsigned bits = static_cast<unsigned>(std::stoul(octal, nullptr, 8)) & 0777u;
  std::string text(1, link ? 'l' : kind == TFileKind::Directory ? 'd' : '-');
  // Owner, group, others: 0755 gives 7, 5 and 5, so "rwx", "r-x" and "r-x".
  for (int shift = 6; shift >= 0; shift -= 3) {
    text += (bits >> shift) & 4u ? 'r' : '-';
    text += (bits >> shift) & 2u ? 'w' : '-';
    text += (bits >> shift) & 1u ? 'x' : '-';
  }
  return text;
}

// Expects facts that passed FactsEnd, so each holds an "=". Names match in any case, unknown ones
// are skipped, and of a repeated fact the last counts.
TFacts ReadFacts(const std::string& facts) {
  TFacts read;
  std::size_t start = 0;
  while (start < facts.size()) {
    std::size_t end = facts.find(';', start);
    if (end == std::string::npos)
      end = facts.size();
    std::string fact = facts.substr(start, end - start);
    std::size_t equals = fact.find('=');
    std::string name = Lower(fact.substr(0, equals));
    std::string value = fact.substr(equals + 1);
    if (name == "type")
      read.Type = Lower(value);
    else if (name == "size")
      read.Size = value;
    else if (name == "modify")
      read.Modify = value;
    else if (name == "unix.mode")
      read.UnixMode = value;
    start = end + 1;
  }
  return read;
}

} // namespace

bool IsMlsdLine(const std::string& line) {
  std::size_t end = FactsEnd(line);
  return end != std::string::npos && end + 1 < line.size();
}

std::optional<int64_t> ParseFactTime(const std::string& text) {
  std::string whole = text.substr(0, text.find('.'));
  if (whole.size() != 14 || !AllDigits(whole))
    return std::nullopt;
  // A fraction must be digits too, but is then dropped: "20240105120000.5" gives the whole second.
  if (whole.size() < text.size() && !AllDigits(text.substr(whole.size() + 1)))
    return std::nullopt;
  auto part = [&](std::size_t at, std::size_t length) {
    return std::stoi(whole.substr(at, length));
  };
  std::tm tm{};
  tm.tm_year = part(0, 4) - 1900;
  tm.tm_mon = part(4, 2) - 1;
  tm.tm_mday = part(6, 2);
  tm.tm_hour = part(8, 2);
  tm.tm_min = part(10, 2);
  tm.tm_sec = part(12, 2);
  // Second 60 is let through for a leap second; timegm carries it into the next minute.
  if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 ||
      tm.tm_min > 59 || tm.tm_sec > 60)
    return std::nullopt;
  return static_cast<int64_t>(timegm(&tm));
}

std::string FormatFactTime(int64_t seconds) {
  const std::time_t time = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&time, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &tm);
  return text;
}

bool ParseMlsdLine(const std::string& line, TFileItem& item) {
  std::size_t end = FactsEnd(line);
  if (end == std::string::npos || end + 1 >= line.size())
    return false;
  TFacts facts = ReadFacts(line.substr(0, end));
  // The listed directory itself and its parent are no entries of the listing.
  if (facts.Type == "cdir" || facts.Type == "pdir")
    return false;
  TFileItem parsed;
  parsed.Name = line.substr(end + 1);
  if (parsed.Name == "." || parsed.Name == "..")
    return false;
  parsed.Kind = facts.Type == "dir" ? TFileKind::Directory : TFileKind::File;
  // ReadFacts splits at the first "=", so "type=OS.unix=slink:/pub" arrives here as
  // "os.unix=slink:/pub" and only its beginning is compared. Such a link keeps Kind File.
  parsed.Link =
      facts.Type.rfind("os.unix=symlink", 0) == 0 || facts.Type.rfind("os.unix=slink", 0) == 0;
  parsed.Size = Decimal(facts.Size).value_or(0);
  parsed.Modified = ParseFactTime(facts.Modify);
  parsed.ModifiedExact = parsed.Modified.has_value();
  parsed.Mode = ModeText(facts, parsed.Kind, parsed.Link);
  // Assigned only here, so a refused line leaves item as it was.
  item = std::move(parsed);
  return true;
}

bool ParseListedLine(const std::string& line, bool byMlsd, TFileItem& item) {
  return byMlsd ? ParseMlsdLine(line, item) : ParseListingLine(line, item);
}
