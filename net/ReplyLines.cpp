#include "net/ReplyLines.h"

#include "net/TextTokens.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

int ReplyCode(const std::string& word) {
  std::size_t digits = (!word.empty() && (word[0] == '-' || word[0] == '+')) ? 1 : 0;
  if (digits == word.size() || word.find_first_not_of("0123456789", digits) != std::string::npos)
    return 0;
  errno = 0;
  long long code = std::strtoll(word.c_str(), nullptr, 10);
  return (errno == ERANGE || code < INT_MIN || code > INT_MAX) ? 0 : static_cast<int>(code);
}

// The code of a line that opens a reply of several lines ("230-Welcome"), or empty.
std::string MultiLineOpener(const std::string& line) {
  bool opens =
      line.size() >= 4 && line[3] == '-' &&
      std::all_of(line.begin(), line.begin() + 3, [](char c) { return c >= '0' && c <= '9'; });
  return opens ? line.substr(0, 3) : "";
}

// The last line of a reply of several lines repeats its code with a blank.
bool ClosesMultiLine(const std::string& line, const std::string& code) {
  return line.compare(0, code.size(), code) == 0 &&
         (line.size() == code.size() || line[code.size()] == ' ');
}

} // namespace

std::size_t TakeLineText(std::string& line, const char* begin, const char* end, bool& ended) {
  const char* cr = static_cast<const char*>(std::memchr(begin, '\r', end - begin));
  const char* stop = cr ? cr : end;
  for (const char* from = begin; from < stop;) {
    const char* lf = static_cast<const char*>(std::memchr(from, '\n', stop - from));
    line.append(from, lf ? lf : stop);
    from = lf ? lf + 1 : stop;
  }
  ended = cr != nullptr;
  return static_cast<std::size_t>((cr ? cr + 1 : end) - begin);
}

int SplitReplyCode(std::string& line) {
  std::string word;
  NextToken(line, " ", word);
  return ReplyCode(word);
}

TReplyLines::TStep TReplyLines::Add(std::string& line, int& code) {
  if (FOpenCode.empty()) {
    if (line.empty())
      return TStep::Empty;
    FOpenCode = MultiLineOpener(line);
    if (!FOpenCode.empty())
      return TStep::More;
  } else if (!ClosesMultiLine(line, FOpenCode)) {
    return TStep::More;
  }
  code = SplitReplyCode(line);
  return TStep::Done;
}
