#include "net/FtpUrl.h"

#include "net/TextTokens.h"
#include "platform/CompareText.h"

TFtpUrl ParseFtpUrl(const std::string& text) {
  std::string source = text, rest;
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
    if (name.empty())
      break;
    url.Names.push_back(std::move(name));
  }
  return url;
}
