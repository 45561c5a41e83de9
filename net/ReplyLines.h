#pragma once

#include <cstddef>
#include <string>

// How received bytes become reply lines, and lines a reply.

// Appends the bytes from `begin` up to the first CR to `line`, leaving out
// every LF, and returns how many bytes it used (the CR included). `ended`
// tells whether a CR came, that is whether the line is whole.
std::size_t TakeLineText(std::string& line, const char* begin, const char* end, bool& ended);

// Takes the code off a reply line, the line keeping the text after it: the
// first word as a decimal number, 0 when it is not one.
int SplitReplyCode(std::string& line);

// Follows the lines of one reply to its last. A reply of several lines opens
// with "ddd-" and runs to the line that repeats its code with a blank,
// whatever the lines between say.
class TReplyLines {
public:
  enum class TStep { More, Done, Empty };

  // More: the reply goes on. Done: `line` was its last line, and `code` and
  // `line` are set as by SplitReplyCode. Empty: an empty first line, no reply.
  TStep Add(std::string& line, int& code);

private:
  std::string FOpenCode;
};
