#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The tracker's list of servers: its reply, its rows and their order.

// Collects the server lines of a tracker's reply: those between the first
// line that starts with "201" and the next one. Lines before the first mark
// are greetings and are dropped.
class TTrackerReply {
public:
  // A tracker that streams lines without end must not fill memory, nor the
  // view with more rows than any real tracker lists.
  static constexpr std::size_t MaxBytes = 64 * 1024 * 1024;
  static constexpr std::size_t MaxLines = 100000;

  // Takes one received line; false once the reply is complete (the closing
  // mark, MaxBytes or MaxLines of server lines), and nothing more is wanted.
  bool Add(std::string line);
  // True once the first mark has come.
  bool Started() const { return FCollecting; }
  // The server lines collected and not yet taken.
  const std::vector<std::string>& Lines() const { return FLines; }
  // Hands those lines out, so a reply can be shown while it arrives.
  std::vector<std::string> TakeLines();

private:
  std::vector<std::string> FLines;
  std::size_t FBytes = 0;
  std::size_t FCount = 0;
  bool FCollecting = false;
};

// The five columns of a server line (name, address, type, speed, comment),
// tokens split at blanks with double quotes grouping; empty for a blank line.
std::vector<std::string> SplitTrackerLine(const std::string& line);

// The order of two rows of the tracker view by their texts `a` and `b` in
// `column`: the speed column (3) as whole numbers (text that is none counts
// as 0), the check's status (5) and TLS (6) columns by what they say, the
// others as text without regard to case. Negative, zero or
// positive; `ascending` false reverses it.
int CompareTrackerRows(const std::string& a, const std::string& b, int column, bool ascending);
