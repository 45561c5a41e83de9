/*
 * Turns a tracker's reply into rows that can be sorted. TTrackerReply gathers the lines between
 * two marks and can hand them over while more arrive. SplitTrackerLine then cuts a line into
 * columns, and CompareTrackerRows orders two cell texts by a rule chosen from the column number.
 */
#include "net/TrackerList.h"

#include "net/ServerCheck.h"
#include "net/TextTokens.h"
#include "platform/CompareText.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

constexpr int TrackerColumns = 5;
constexpr int SpeedColumn = 3;
constexpr int StatusColumn = 5;
constexpr int TlsColumn = 6;

bool IsTrackerMark(const std::string& line) {
  return line.compare(0, 3, "201") == 0;
}

// A signed 32-bit decimal integer, or 0 when the text is not one.
int IntegerOrZero(const std::string& text) {
  if (text.empty())
    return 0;
  char* end = nullptr;
  // strtoll sets errno on overflow but never clears it, so an older error would turn a good number
  // into 0.
  errno = 0;
  long long value = std::strtoll(text.c_str(), &end, 10);
  if (*end != '\0' || errno != 0 || value < INT_MIN || value > INT_MAX)
    return 0;
  return static_cast<int>(value);
}

} // namespace

bool TTrackerReply::Add(std::string line) {
  if (IsTrackerMark(line)) {
    if (FCollecting)
      return false;
    FCollecting = true;
  } else if (FCollecting) {
    // The totals still count lines that TakeLines handed out, so taking lines early does not
    // stretch the limits.
    FBytes += line.size();
    ++FCount;
    FLines.push_back(std::move(line));
  }
  return FBytes < MaxBytes && FCount < MaxLines;
}

std::vector<std::string> TTrackerReply::TakeLines() {
  std::vector<std::string> lines;
  lines.swap(FLines);
  return lines;
}

std::vector<std::string> SplitTrackerLine(const std::string& line) {
  std::string rest = TrimControls(line);
  if (rest.empty())
    return {};
  std::vector<std::string> columns;
  // A short line still yields five columns, the missing ones empty; tokens after the fifth are
  // dropped.
  for (int column = 0; column < TrackerColumns; ++column) {
    std::string token;
    NextToken(rest, " ", token);
    columns.push_back(std::move(token));
  }
  return columns;
}

int CompareTrackerRows(const std::string& a, const std::string& b, int column, bool ascending) {
  int result = 0;
  if (column == SpeedColumn) {
    int x = IntegerOrZero(a), y = IntegerOrZero(b);
    result = x < y ? -1 : (x > y ? 1 : 0);
  } else if (column == StatusColumn) {
    result = CompareCheckStatus(a, b);
  } else if (column == TlsColumn) {
    result = CompareCheckTls(a, b);
  } else {
    result = CompareText(a, b);
  }
  return ascending ? result : -result;
}
