#include "net/TextTokens.h"

#include <gtest/gtest.h>

TEST(TextTokensTest, NextTokenTable) {
  struct Case {
    std::string source, delimiters, token, rest;
  } cases[] = {
      {" \"/my dir\" is current", " ", "/my dir", " is current"},
      {"\"say \"\"hi\"\"\"", " ", "say \"hi\"", ""},
      {"a\"\"b", " ", "ab", ""},
      {"\"a b", " ", "a b", ""},
      {"220-Welcome to the server", " ", "220-Welcome", " to the server"},
      {"  \t\b\r\nword", " ", "word", ""},
      {",,a,b", ",", "a", ",b"},
      {"\"x,y\",z", ",", "x,y", ",z"},
      {"a b\tc", ",", "a b\tc", ""}, // blanks end nothing unless they are delimiters
      {"  \"q\"uoted rest ", "", "quoted rest ", ""},
      {"   ", " ", "", ""},
      {"", " ", "", ""},
  };
  for (const Case& c : cases) {
    std::string source = c.source;
    std::string token = "stale";
    NextToken(source, c.delimiters, token);
    EXPECT_EQ(token, c.token) << "source '" << c.source << "'";
    EXPECT_EQ(source, c.rest) << "source '" << c.source << "'";
  }
}

TEST(TextTokensTest, NextTokenWalksALineToItsEnd) {
  std::string source = "\"My Server\" 10.0.0.7:21 FTP 56 \"a \"\"fast\"\" one\"";
  std::vector<std::string> tokens;
  std::string token;
  for (;;) {
    NextToken(source, " ", token);
    if (token.empty() && source.empty())
      break;
    tokens.push_back(token);
  }
  EXPECT_EQ(tokens,
            (std::vector<std::string>{"My Server", "10.0.0.7:21", "FTP", "56", "a \"fast\" one"}));
}

TEST(TextTokensTest, SplitOffTable) {
  struct Case {
    std::string source, delimiter;
    std::vector<std::string> heads; // one per call until the source is empty
  } cases[] = {
      {"host:6000", ":", {"host", "6000"}},
      {"10.0.0.7", ".", {"10", "0", "0", "7"}},
      {"no delimiter", ":", {"no delimiter"}},
      {"a::b", "::", {"a", "b"}},
      {":lead", ":", {"", "lead"}},
      {"Trail:", ":", {"Trail"}},
      {"caseXsplitxhere", "x", {"caseXsplit", "here"}},
      {"never:split", "", {"never:split"}},
  };
  for (const Case& c : cases) {
    std::string source = c.source;
    std::vector<std::string> heads;
    while (!source.empty()) {
      std::string head;
      SplitOff(source, c.delimiter, head);
      heads.push_back(head);
    }
    EXPECT_EQ(heads, c.heads) << "source '" << c.source << "'";
  }
}
