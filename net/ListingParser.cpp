#include "net/ListingParser.h"

#include "net/TextTokens.h"

#include <cctype>
#include <ctime>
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

// The number of 1 to 4 decimal digits; -1 for anything else.
int SmallNumber(std::string_view text) {
  if (text.empty() || text.size() > 4 || !IsDecimal(text))
    return -1;
  int value = 0;
  for (char c : text)
    value = value * 10 + (c - '0');
  return value;
}

int DaysInMonth(int year, int month) {
  static constexpr int Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : Days[month - 1];
}

bool ParseDosLine(const std::string& line, TFileItem& item, bool& recognised) {
  std::size_t pos = 0;
  recognised = false;
  // A DOS date begins with a digit; a Unix line never does.
  std::size_t first = line.find_first_not_of(' ');
  if (first == std::string::npos || !IsDigit(line[first]))
    return false;
  const std::string date = NextWord(line, pos), clock = NextWord(line, pos);
  if (!IsDosDate(date) || !IsDosTime(clock))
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
  item.Modified = DosListingTime(date, clock);
  return true;
}

// Seconds since 1970 of a day and time (UTC), by the civil calendar.
int64_t CivilSeconds(int year, int month, int day, int hour, int minute) {
  year -= month <= 2 ? 1 : 0;
  const int era = (year >= 0 ? year : year - 399) / 400;
  const int yearOfEra = year - era * 400;
  const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  const int64_t days = static_cast<int64_t>(era) * 146097 + dayOfEra - 719468;
  return days * 86400 + hour * 3600 + minute * 60;
}

// The year (UTC) of a time, without the C library's time-zone lock: a
// listing may have millions of lines.
int YearOf(int64_t seconds) {
  const int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400 + 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
  return static_cast<int>(yearOfEra + era * 400 + (monthIndex >= 10 ? 1 : 0));
}

int64_t ListingNow() {
  return static_cast<int64_t>(std::time(nullptr));
}

// The fields of a Unix line: the first and fifth token and where the name begins.
struct TUnixFields {
  std::string_view Permissions;
  std::string_view Size;
  std::size_t NameStart = 0;
  // The date: month, day, and a time of day or a year.
  std::string_view Month, Day, Clock;
};

// Quotes may group a token's blanks: the token rule reads the line.
TUnixFields QuotedUnixFields(const std::string& line, std::string& permissions, std::string& size,
                             std::string (&date)[3]) {
  std::string rest = line;
  std::string dropped;
  NextToken(rest, " ", permissions);
  for (int i = 0; i < 3; ++i) // link count, owner, group
    NextToken(rest, " ", dropped);
  NextToken(rest, " ", size);
  for (std::string& part : date) // month, day, time or year
    NextToken(rest, " ", part);
  // The rest begins with the blank that ended the eighth token.
  return {permissions, size, line.size() - rest.size() + 1, date[0], date[1], date[2]};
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
  fields.Month = next();
  fields.Day = next();
  fields.Clock = next();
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
  std::string permissions, size, date[3];
  const TUnixFields fields = line.find('"') == std::string::npos
                                 ? PlainUnixFields(line)
                                 : QuotedUnixFields(line, permissions, size, date);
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
  item.Modified = UnixListingTime(fields.Month, fields.Day, fields.Clock, ListingNow());
  return true;
}

} // namespace

std::optional<int64_t> UnixListingTime(std::string_view month, std::string_view day,
                                       std::string_view clock, int64_t now) {
  static constexpr std::string_view Months = "janfebmaraprmayjunjulaugsepoctnovdec";
  if (month.size() != 3 || !IsDecimal(day) || day.size() > 2)
    return std::nullopt;
  std::string lower(month);
  for (char& c : lower)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t at = Months.find(lower);
  if (at == std::string_view::npos || at % 3 != 0)
    return std::nullopt;
  const int monthNumber = static_cast<int>(at / 3) + 1;
  const int dayNumber =
      (day[0] - '0') * (day.size() == 2 ? 10 : 1) + (day.size() == 2 ? day[1] - '0' : 0);
  if (dayNumber < 1 || dayNumber > 31)
    return std::nullopt;
  if (clock.size() == 4 && IsDecimal(clock)) {
    const int year = std::stoi(std::string(clock));
    return CivilSeconds(year, monthNumber, dayNumber, 0, 0);
  }
  if (clock.size() != 5 || clock[2] != ':' || !IsDecimal(clock.substr(0, 2)) ||
      !IsDecimal(clock.substr(3)))
    return std::nullopt;
  const int hour = (clock[0] - '0') * 10 + (clock[1] - '0');
  const int minute = (clock[3] - '0') * 10 + (clock[4] - '0');
  if (hour > 23 || minute > 59)
    return std::nullopt;
  // A time of day stands for the months up to now, with a day's leeway for
  // the server's time zone.
  // The latest of next year, this year and last year that is not ahead.
  const int year = YearOf(now);
  for (int candidate = year + 1; candidate > year - 1; --candidate) {
    const int64_t seconds = CivilSeconds(candidate, monthNumber, dayNumber, hour, minute);
    if (seconds <= now + 86400)
      return seconds;
  }
  return CivilSeconds(year - 1, monthNumber, dayNumber, hour, minute);
}

std::optional<int64_t> DosListingTime(std::string_view date, std::string_view clock) {
  const std::size_t firstDash = date.find('-'), lastDash = date.rfind('-');
  const std::size_t colon = clock.find(':');
  if (firstDash == std::string_view::npos || firstDash == lastDash ||
      colon == std::string_view::npos)
    return std::nullopt;
  const int month = SmallNumber(date.substr(0, firstDash));
  const int day = SmallNumber(date.substr(firstDash + 1, lastDash - firstDash - 1));
  const std::string_view yearText = date.substr(lastDash + 1);
  int year = SmallNumber(yearText);
  if (yearText.size() == 2)
    year += year >= 69 ? 1900 : 2000;
  else if (yearText.size() != 4)
    return std::nullopt;
  std::string_view minuteText = clock.substr(colon + 1);
  int noon = -1; // 0 for AM, 12 for PM, -1 for a 24-hour clock
  if (minuteText.size() == 4) {
    const char half = static_cast<char>(std::toupper(static_cast<unsigned char>(minuteText[2])));
    const char m = static_cast<char>(std::toupper(static_cast<unsigned char>(minuteText[3])));
    if ((half != 'A' && half != 'P') || m != 'M')
      return std::nullopt;
    noon = half == 'P' ? 12 : 0;
    minuteText = minuteText.substr(0, 2);
  }
  int hour = SmallNumber(clock.substr(0, colon));
  const int minute = minuteText.size() == 2 ? SmallNumber(minuteText) : -1;
  if (month < 1 || month > 12 || year < 0 || day < 1 || day > DaysInMonth(year, month) ||
      minute < 0 || minute > 59 || hour < 0)
    return std::nullopt;
  if (noon >= 0) {
    if (hour < 1 || hour > 12)
      return std::nullopt;
    hour = hour % 12 + noon; // 12:30AM is half past midnight, 12:30PM half past noon
  } else if (hour > 23) {
    return std::nullopt;
  }
  return CivilSeconds(year, month, day, hour, minute);
}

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
