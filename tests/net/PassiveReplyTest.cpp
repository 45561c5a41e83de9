/*
 * Table tests for the two parsers that read a data port from an FTP server's passive-mode reply,
 * the extended form and the six-number form. A row that fails does not stop the ones after it.
 * Both tables turn a missing port into a number through Or, so found and missing ports share one
 * comparison.
 */
#include "net/PassiveReply.h"

#include <gtest/gtest.h>

namespace {

// No row expects a found port below 0, so -1 can stand for an empty optional.
constexpr long None = -1;

long Or(std::optional<long> port) {
  return port ? *port : None;
}

// A number above the port range gives 65536, even one of twenty digits, which keeps "out of range"
// apart from "no port found".
TEST(PassiveReplyTest, ExtendedPassivePortTable) {
  struct Case {
    std::string text;
    long port;
  } cases[] = {
      {" Entering Extended Passive Mode (|||6446|)", 6446},
      {" Entering extended passive mode (!!!2121!).", 2121},
      {" ok (|||0|)", 0},
      {" ok (|||65536|)", 65536},
      {" ok (|||99999999999999999999|)", 65536},
      {" (not this) but (|||21|)", 21},
      {" Entering Extended Passive Mode", None},
      {" (|||)", None},
      {" (||6446|)", None},
      {" (|||6446)", None},
      {" (|||6446|", None},
      {" (|||64a6|)", None},
      {" (111211)", None}, // a digit cannot be the delimiter
      {" (|||-5|)", None},
      {"", None},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Or(ExtendedPassivePort(c.text)), c.port) << "'" << c.text << "'";
}

// The port is the fifth number times 256 plus the sixth: 18,103 gives 18 * 256 + 103 = 4711. A
// seventh number is ignored, so 1,2,3,4,5,6,7 gives 5 * 256 + 6 = 1286.
TEST(PassiveReplyTest, PassivePortTable) {
  struct Case {
    std::string text;
    long port;
  } cases[] = {
      {" Entering Passive Mode (127,0,0,1,4,1)", 1025},
      {" Entering Passive Mode 10,0,0,7,18,103", 4711},
      {" =192,168,1,5,255,255 and more", 65535},
      {" (127,0,0,2,0,0)", 0},
      {" (127,0,0,1,256,0)", 65536},
      {" (127,0,0,1,4,256)", 65536},
      {" (999,999,999,999,4,1)", 1025}, // the address is never looked at
      {" 1,2 then (127,0,0,1,0,21)", 21},
      {" (1,2,3,4,5,6,7)", 1286},
      {" (127,0,0,1,4)", None},
      {" (127,0,0,1,4,)", None},
      {" (127.0.0.1.4.1)", None},
      {" Entering Passive Mode", None},
      {"", None},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Or(PassivePort(c.text)), c.port) << "'" << c.text << "'";
}

} // namespace
