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
  // A tracker that streams lines without end must not fill memory.
  static constexpr std::size_t MaxBytes = 64 * 1024 * 1024;

  // Takes one received line; false once the reply is complete (the closing
  // mark, or MaxBytes of server lines), and nothing more is wanted.
  bool Add(std::string line);
  const std::vector<std::string>& Lines() const { return FLines; }

private:
  std::vector<std::string> FLines;
  std::size_t FBytes = 0;
  bool FCollecting = false;
};

// The five columns of a server line (name, address, type, speed, comment),
// tokens split at blanks with double quotes grouping; empty for a blank line.
std::vector<std::string> SplitTrackerLine(const std::string& line);

// The order of two rows of the tracker view by their texts `a` and `b` in
// `column`: the speed column (3) as whole numbers (text that is none counts
// as 0), the others as text without regard to case. Negative, zero or
// positive; `ascending` false reverses it.
int CompareTrackerRows(const std::string& a, const std::string& b, int column, bool ascending);
