/*
 * Trims pasted text, then peels scheme, host with port and path names off its front in turn.
 */
#include "net/FtpUrl.h"

#include "net/TextTokens.h"
#include "platform/CompareText.h"

TFtpUrl ParseFtpUrl(const std::string& text) {
  // A pasted URL often brings blanks or a line end along.
  const char* const blanks = " \t\r\n\v\f";
  const std::size_t first = text.find_first_not_of(blanks);
  // All-blank input has no first character; substr at npos would throw, so it becomes an empty
  // string.
  std::string source = first == std::string::npos
                           ? std::string()
                           : text.substr(first, text.find_last_not_of(blanks) - first + 1);
  std::string rest;
  NextToken(source, "", rest);
  if (rest.size() >= 6 && CompareText(rest.substr(0, 6), "ftp://") == 0)
    rest.erase(0, 6);
  std::string hostAndPort;
  SplitOff(rest, "/", hostAndPort);
  THostPort address = ParseHostPort(hostAndPort, 21);
  TFtpUrl url{address.Host, address.Port, {}};
  while (!rest.empty()) {
    std::string name;
    SplitOff(rest, "/", name);
    // An empty name ends the path: "pub//a" yields just "pub".
    if (name.empty())
      break;
    url.Names.push_back(std::move(name));
  }
  return url;
}
