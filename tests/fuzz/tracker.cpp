// A tracker's reply: its lines as the socket splits them, collected between
// the "201" marks, each split into the five columns of a row, the rows
// ordered by any column.
// Properties: collection starts at the first mark and stops at the next,
// keeping every line between and never a mark; a row has exactly five
// columns unless the line is blank, when it has none; the order of rows is
// a consistent one for sorting (a row equals itself, swapping two turns the
// sign, descending is ascending turned round, and it is transitive).
#include "FuzzCheck.h"

#include "net/ReplyLines.h"
#include "net/TextTokens.h"
#include "net/TrackerList.h"

#include <vector>

namespace {

std::vector<std::string> Lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  const char* at = bytes.data();
  const char* end = at + bytes.size();
  while (at < end) {
    bool ended = false;
    at += TakeLineText(line, at, end, ended);
    if (ended) {
      lines.push_back(line);
      line.clear();
    }
  }
  return lines;
}

int Sign(int value) {
  return (value > 0) - (value < 0);
}

void CheckOrder(const std::vector<std::string>& a, const std::vector<std::string>& b,
                const std::vector<std::string>& c) {
  for (int column = 0; column < 5; ++column) {
    const std::string &x = a[column], &y = b[column], &z = c[column];
    Require(CompareTrackerRows(x, x, column, true) == 0, "a row equals itself");
    const int xy = Sign(CompareTrackerRows(x, y, column, true));
    Require(xy == -Sign(CompareTrackerRows(y, x, column, true)), "swapping turns the sign");
    Require(xy == -Sign(CompareTrackerRows(x, y, column, false)), "descending turns it round");
    const int yz = Sign(CompareTrackerRows(y, z, column, true));
    const int xz = Sign(CompareTrackerRows(x, z, column, true));
    if (xy <= 0 && yz <= 0)
      Require(xz <= 0 && (xz < 0 || (xy == 0 && yz == 0)), "the order is transitive");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> lines = Lines(BytesOf(data, size));
  TTrackerReply reply;
  std::vector<std::string> expected;
  bool started = false, more = true;
  std::size_t fed = 0;
  for (; fed < lines.size() && more; ++fed) {
    const bool mark = lines[fed].compare(0, 3, "201") == 0;
    more = reply.Add(lines[fed]);
    if (mark && started) {
      Require(!more, "the second mark ends the reply");
    } else if (mark) {
      started = true;
    } else if (started) {
      expected.push_back(lines[fed]);
    }
    Require(reply.Started() == started, "collection starts at the first mark");
  }
  Require(reply.Lines() == expected, "every line between the marks, never a mark");

  std::vector<std::vector<std::string>> rows;
  for (const std::string& line : reply.TakeLines()) {
    const std::vector<std::string> columns = SplitTrackerLine(line);
    Require(columns.size() == (TrimControls(line).empty() ? 0u : 5u), "five columns or none");
    if (!columns.empty())
      rows.push_back(columns);
  }
  Require(reply.Lines().empty(), "taken lines are gone");
  for (std::size_t i = 0; i + 2 < rows.size() && i < 30; ++i)
    CheckOrder(rows[i], rows[i + 1], rows[i + 2]);
  return 0;
}
