// Bytes from the control connection, arriving in pieces of any size, become
// lines and then replies the way the socket makes them.
// Properties: the lines do not depend on how the bytes were cut into pieces
// (they are the text between CRs, LFs left out); a line holds no CR or LF;
// every call takes at least one byte and no more than it was given; a reply
// of several lines ends only on a line that repeats its code with a blank,
// and gives that code; a single line "ddd ..." gives ddd; only an empty
// first line is no reply.
#include "FuzzCheck.h"

#include "net/ReplyLines.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

namespace {

// The lines of `bytes` as the socket takes them from receive buffers, cut
// where `cuts` says.
std::vector<std::string> LinesInPieces(const std::string& bytes, FuzzedDataProvider& cuts) {
  std::vector<std::string> lines;
  std::string line;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t piece =
        cuts.remaining_bytes() ? cuts.ConsumeIntegralInRange<std::size_t>(1, 64) : 64;
    const char* begin = bytes.data() + at;
    const char* end = begin + std::min(piece, bytes.size() - at);
    at += static_cast<std::size_t>(end - begin);
    while (begin < end) {
      bool ended = false;
      const std::size_t taken = TakeLineText(line, begin, end, ended);
      Require(taken >= 1 && taken <= static_cast<std::size_t>(end - begin),
              "takes at least one byte, no more than given");
      Require(ended == (begin[taken - 1] == '\r'), "a line ends at its CR");
      begin += taken;
      if (ended) {
        lines.push_back(line);
        line.clear();
      }
    }
  }
  return lines;
}

// The same bytes read at once: split at CR, LFs dropped, the unended rest lost.
std::vector<std::string> LinesAtOnce(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : bytes) {
    if (c == '\r') {
      lines.push_back(line);
      line.clear();
    } else if (c != '\n') {
      line += c;
    }
  }
  return lines;
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool StartsWithCode(const std::string& line, char after) {
  return line.size() >= 4 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]) &&
         line[3] == after;
}

void CheckReplies(const std::vector<std::string>& lines) {
  TReplyLines reply;
  std::string opener;
  bool first = true;
  for (const std::string& original : lines) {
    Require(original.find_first_of("\r\n") == std::string::npos, "a line holds no CR or LF");
    std::string line = original;
    int code = -1;
    const TReplyLines::TStep step = reply.Add(line, code);
    if (first && StartsWithCode(original, '-'))
      opener = original.substr(0, 3);
    if (step == TReplyLines::TStep::Empty) {
      Require(first && original.empty(), "only an empty first line is no reply");
      reply = TReplyLines();
      continue;
    }
    if (step == TReplyLines::TStep::More) {
      Require(!opener.empty(), "only a reply of several lines goes on");
      Require(first || original.compare(0, 3, opener) != 0 ||
                  (original.size() > 3 && original[3] != ' '),
              "a reply goes on until its code and a blank");
      first = false;
      continue;
    }
    if (!opener.empty()) {
      Require(!first, "a reply of several lines has a last line");
      Require(code == std::stoi(opener), "the code of the reply it closes");
    } else if (StartsWithCode(original + " ", ' ')) {
      Require(code == std::stoi(original.substr(0, 3)), "a single line gives its code");
    }
    reply = TReplyLines();
    opener.clear();
    first = true;
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first quarter of the bytes cuts the rest into pieces.
  const std::string bytes = BytesOf(data + size / 4, size - size / 4);
  FuzzedDataProvider cuts(data, size / 4);
  const std::vector<std::string> lines = LinesInPieces(bytes, cuts);
  Require(lines == LinesAtOnce(bytes), "the lines do not depend on the pieces");
  CheckReplies(lines);
  return 0;
}
