/*
 * Runs the text helpers over tables of inputs and expected results. NextToken and SplitOff cut a
 * piece off the front of the string they are given and leave the remainder in it, so the loops
 * here call them until that string is empty. Port parsing falls back to the caller's default when
 * the port text is absent or out of range, while brackets that do not pair raise an error instead.
 * FormatHostPort is checked by feeding its text back into ParseHostPort.
 */
#include "net/TextTokens.h"

#include "ErrorOf.h"

#include <gtest/gtest.h>

// Blanks and delimiters before a token are skipped, but the delimiter that ends it stays in the
// source: ",,a,b" gives "a" and leaves ",b". Quotes hide delimiters and are dropped, a doubled
// quote inside them stands for one, and an unclosed quote runs to the end of the text.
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
    // A leftover value shows whether NextToken clears its output when there is no token, as for "
    // ".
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
    // Both must be empty to stop. The last token is returned with the source already used up, so
    // testing the source alone would lose it; one more call then gives an empty token.
    if (token.empty() && source.empty())
      break;
    tokens.push_back(token);
  }
  EXPECT_EQ(tokens,
            (std::vector<std::string>{"My Server", "10.0.0.7:21", "FTP", "56", "a \"fast\" one"}));
}

// The delimiter is matched as a whole and by exact letter case: "::" cuts "a::b" once, and "x"
// passes over the "X" in "caseXsplitxhere". An empty delimiter never matches, so the whole text is
// the head.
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
    // A delimiter at the end gives no empty last head, because "Trail:" leaves an empty source
    // after one call. One at the start does give an empty head. The loop ends because a call takes
    // at least the delimiter away.
    while (!source.empty()) {
      std::string head;
      SplitOff(source, c.delimiter, head);
      heads.push_back(head);
    }
    EXPECT_EQ(heads, c.heads) << "source '" << c.source << "'";
  }
}

// Trimming takes control characters and spaces off both ends and leaves inner ones alone. Bytes
// from 0x80 up must stay, which a comparison with a space on signed char would get wrong, as they
// are negative there.
TEST(TextTokensTest, HasLineBreakAndTrimControls) {
  EXPECT_FALSE(HasLineBreak("plain name.txt"));
  EXPECT_FALSE(HasLineBreak(""));
  EXPECT_TRUE(HasLineBreak("a\rb"));
  EXPECT_TRUE(HasLineBreak("a\nb"));
  EXPECT_TRUE(HasLineBreak("end\r\n"));

  struct Case {
    std::string text, trimmed;
  } cases[] = {
      {"  550 No such file\r\n", "550 No such file"},
      {"\x01\t a b \x1f", "a b"},
      {"inner\tblanks stay", "inner\tblanks stay"},
      {" \r\n\t ", ""},
      {"", ""},
      {"\x80high bytes stay\xff", "\x80high bytes stay\xff"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TrimControls(c.text), c.trimmed) << "text '" << c.text << "'";
}

TEST(TextTokensTest, ParseHostPortTable) {
  struct Case {
    std::string text;
    int defaultPort;
    std::string host;
    int port;
  } cases[] = {
      {"ftp.example.org:2121", 21, "ftp.example.org", 2121},
      {"ftp.example.org", 21, "ftp.example.org", 21},
      {"ftp.example.org:", 21, "ftp.example.org", 21},
      {"10.0.0.7:6001:extra", 6000, "10.0.0.7", 6001},
      {"host: 21 ", 6000, "host", 21},
      {"host:+21", 6000, "host", 21},
      // Port 0 cannot be connected to: the default stands in, as for 65536.
      {"host:-0", 6000, "host", 6000},
      {"host:0", 21, "host", 21},
      {"[::1]:0", 21, "::1", 21},
      {"host:65535", 21, "host", 65535},
      {"host:65536", 21, "host", 21},
      {"host:99999999999999999999", 21, "host", 21},
      {"host:-1", 21, "host", 21},
      {"host:0x15", 21, "host", 21},
      {"host:2 1", 21, "host", 21},
      {"host:21.0", 21, "host", 21},
      {":21", 6000, "", 21},
      {"", 6000, "", 6000},
      {"[::1]:2121", 21, "::1", 2121},
      {"[::1]", 21, "::1", 21},
      {"[::1]:", 21, "::1", 21},
      {"[2001:db8::7]:6001:extra", 6000, "2001:db8::7", 6001},
      {"[fe80::1%eth0]:21", 6000, "fe80::1%eth0", 21},
      {"[::1]:65536", 21, "::1", 21},
      {"[10.0.0.7]:2121", 21, "10.0.0.7", 2121},
      // A bare IPv6 address is all host, even where its end looks like a port.
      {"::1", 21, "::1", 21},
      {"2001:db8::1:2121", 21, "2001:db8::1:2121", 21},
      {"fe80::1%eth0", 6000, "fe80::1%eth0", 6000},
      {"::ffff:10.0.0.7", 21, "::ffff:10.0.0.7", 21},
      {"nohost::21", 6000, "nohost", 6000}, // not an IPv6 address: the old rule
  };
  for (const Case& c : cases) {
    THostPort parsed = ParseHostPort(c.text, c.defaultPort);
    EXPECT_EQ(parsed.Host, c.host) << "text '" << c.text << "'";
    EXPECT_EQ(parsed.Port, c.port) << "text '" << c.text << "'";
  }
  // Shortcut files take all after the ":" as the port.
  EXPECT_EQ(ParseHostPort("host:21:x", 7, TPortText::Rest).Port, 7);
  // The colons inside the brackets belong to the host, so the rest starts after "]:". That makes
  // "2121" here a valid port, and "21:x" in the next line no number, which gives the default 7.
  EXPECT_EQ(ParseHostPort("[::1]:2121", 7, TPortText::Rest).Port, 2121);
  EXPECT_EQ(ParseHostPort("[::1]:21:x", 7, TPortText::Rest).Port, 7);
  EXPECT_EQ(ParsePort("21:x", 7), 7); // the whole text must be the number
  EXPECT_EQ(ParsePort("\t443\n", 7), 443);
  // A sign without digits is no number.
  EXPECT_EQ(ParsePort("+", 7), 7);
}

// The cases cover a missing partner, text between "]" and ":", doubled brackets, and brackets that
// do not start the host. The message must quote the whole text as given, port included.
TEST(TextTokensTest, BracketsThatDoNotPairAreAnError) {
  for (const std::string text : {"[::1", "[::1:2121", "::1]:2121", "host]:21", "[::1]2121",
                                 "[::1]x:21", "[[::1]]:21", "[::1]:21]", "ho[st:21", "host:[21]"}) {
    EXPECT_EQ(ErrorOf([&] { ParseHostPort(text, 21); }),
              "Invalid address \"" + text +
                  "\": brackets must enclose an IPv6 address, as in [2001:db8::1]:21");
  }
}

TEST(TextTokensTest, FormatHostPortReadsBack) {
  struct Case {
    std::string host;
    int port;
    std::string text;
  } cases[] = {
      {"ftp.example.org", 21, "ftp.example.org:21"},
      {"10.0.0.7", 6000, "10.0.0.7:6000"},
      {"::1", 2121, "[::1]:2121"},
      {"fe80::1%eth0", 21, "[fe80::1%eth0]:21"},
  };
  // A host with a colon in it gets brackets; without them its port would read back as part of the
  // address.
  for (const Case& c : cases) {
    EXPECT_EQ(FormatHostPort(c.host, c.port), c.text);
    // The default 1 is none of the ports in the table, so a port lost on the way back would show.
    THostPort back = ParseHostPort(c.text, 1);
    EXPECT_EQ(back.Host, c.host);
    EXPECT_EQ(back.Port, c.port);
  }
}
