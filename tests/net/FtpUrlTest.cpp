/*
 * Feeds ParseFtpUrl a table of regular and odd addresses and compares the host, port and path
 * names it returns.
 */
#include "net/FtpUrl.h"

#include <gtest/gtest.h>

TEST(FtpUrlTest, ParseFtpUrlTable) {
  struct Case {
    std::string text;
    std::string host;
    int port;
    std::vector<std::string> names;
  } cases[] = {
      {"ftp://ftp.example.org/pub/a.txt", "ftp.example.org", 21, {"pub", "a.txt"}},
      {"FTP://host:2121/", "host", 2121, {}},
      {"ftp://host:x/pub", "host", 21, {"pub"}},
      {"  \"ftp://host/My Music/\"", "host", 21, {"My Music"}},
      {"\"ftp://host/a\" ", "host", 21, {"a"}}, // blanks at both ends are dropped
      {"\t ftp://host/pub/a.txt \r\n", "host", 21, {"pub", "a.txt"}},
      {"ftp://host/a b/c d ", "host", 21, {"a b", "c d"}},
      {"ftp://host/a//b", "host", 21, {"a"}},
      {"host/pub", "host", 21, {"pub"}},
      {"ftp://host:2121:99/pub", "host", 2121, {"pub"}},
      {"ftp://host/a\r\nDELE x/b", "host", 21, {"a\r\nDELE x", "b"}},
      {"ftp:/host/pub", "ftp", 21, {"host", "pub"}},
      {"", "", 21, {}},
  };
  for (const Case& c : cases) {
    // There is no error result to check: empty text gives an empty host and no names, a port that
    // is not a number falls back to 21, and an empty part, as in a//b, ends the names.
    TFtpUrl url = ParseFtpUrl(c.text);
    EXPECT_EQ(url.Host, c.host) << "url '" << c.text << "'";
    EXPECT_EQ(url.Port, c.port) << "url '" << c.text << "'";
    EXPECT_EQ(url.Names, c.names) << "url '" << c.text << "'";
  }
}
