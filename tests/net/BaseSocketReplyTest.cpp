/*
 * Checks how server replies are read, from single lines up to whole exchanges. ReadReply splits
 * the first word off one line, and ReadWholeReply reads on to the line that closes a reply of
 * several lines. ReadFinalReply and ExpectReply also pass over 1xx replies; the former returns the
 * final code, the latter raises the caller's text on a failure code. A server that closes, stays
 * silent or never finishes gives "Server not responding" from ExpectReply.
 */
#include "BaseSocketFixture.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

TEST(BaseSocketReplies, ReadReplySplitsOffTheCode) {
  struct Case {
    std::string sent;
    int code;
    std::string rest;
  } cases[] = {
      {"220-Welcome to the server\r\n", 0, " to the server"},
      {"230 Logged in\r\n", 230, " Logged in"},
      {"257 \"/my dir\" is current\r\n", 257, " \"/my dir\" is current"},
      {"hello world\r\n", 0, " world"},
      {"  331\r\n", 331, ""},
  };
  // The code is the first word if all of it is a number, and 0 otherwise. "220-Welcome" therefore
  // gives 0, yet the word is still removed from the rest. Blanks before the word are skipped, and
  // the blank after it stays in the rest.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sent);
    ConnectedSocket s([&](PeerConnection& peer) {
      peer.Send(c.sent);
      peer.ReadAll(3000);
    });
    // No row expects -7, so a call that leaves the code unset fails.
    int code = -7;
    std::string line;
    ASSERT_TRUE(s.Socket.ReadReply(code, line, 2));
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(line, c.rest);
  }
}

TEST(BaseSocketReplies, ReadReplyWithoutLineLeavesCodeAlone) {
  ConnectedSocket s([](PeerConnection& peer) {
    peer.Send("\r\n");
    peer.ReadAll(3000);
  });
  int code = 42;
  std::string line;
  EXPECT_FALSE(s.Socket.ReadReply(code, line, 1)); // empty line
  // Only the LF of the empty line is left, and it starts no line, so this call waits its full
  // second.
  EXPECT_FALSE(s.Socket.ReadReply(code, line, 1)); // time-out
  EXPECT_EQ(code, 42);
}

// Each row: the server's lines, then the text ExpectReply leaves in the line
// for each reply in turn (the last reply may instead raise `error`).
TEST(BaseSocketReplies, ExpectReplyFramesWholeReplies) {
  struct Case {
    const char* name;
    std::string sent;
    std::vector<std::string> finals;
    std::string error; // raised by the reply after `finals`, if any
  } cases[] = {
      {"1xx skipped", "150 Opening\r\n226 Done\r\n", {" Done"}, ""},
      {"failure gives caller's text", "550 No such file\r\n", {}, "refused"},
      {"several lines, any first words",
       "230-Welcome\r\n 230 indented\r\n220 other code\r\n230-again\r\n230 Logged in\r\n"
       "200 next\r\n",
       {" Logged in", " next"},
       ""},
      {"empty line inside", "220-Hello\r\n\r\n220 Ready\r\n", {" Ready"}, ""},
      {"1xx of several lines", "120-Wait\r\n120 soon\r\n220 Ready\r\n", {" Ready"}, ""},
      {"bare code ends", "211-Status\r\nline\r\n211\r\n", {""}, ""},
      {"failure of several lines", "421-Going\r\n421 Bye\r\n", {}, "refused"},
      {"LF alone runs on", "150 a\n226 b\r\n", {}, "Server not responding"},
      {"empty line", "\r\n220 late\r\n", {}, "Server not responding"},
      {"peer closes", "220-Welcome\r\n", {}, "Server not responding"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConnectedSocket s([&](PeerConnection& peer) { peer.Send(c.sent); });
    std::string line;
    for (const std::string& final : c.finals) {
      // A reply opened by "230-" ends only at a line starting with 230 and a blank, or at the bare
      // code. The indented 230, the 220 and "230-again" are all passed over, and "200 next" is
      // left for the next call. With a lone LF, "150 a\n226 b" becomes the single line "150 a226
      // b", a preliminary reply with nothing after it.
      ASSERT_EQ(ErrorOf([&] { s.Socket.ExpectReply(line, 1, "refused"); }), "(no error)");
      EXPECT_EQ(line, final);
    }
    if (!c.error.empty()) {
      EXPECT_EQ(ErrorOf([&] { s.Socket.ExpectReply(line, 1, "refused"); }), c.error);
    }
  }
}

TEST(BaseSocketReplies, ReadWholeReplyTakesEveryLineButJudgesNothing) {
  ConnectedSocket s([](PeerConnection& peer) {
    peer.Send("150-Opening\r\n226 inside\r\n150 data\r\n554 No\r\n");
  });
  int code = 0;
  std::string line;
  ASSERT_TRUE(s.Socket.ReadWholeReply(code, line, 1));
  // The 1xx code is handed back, not skipped, and "226 inside" is swallowed because its code
  // differs from the opening 150.
  EXPECT_EQ(code, 150);
  EXPECT_EQ(line, " data");
  // A failure code is returned here rather than raised.
  EXPECT_EQ(s.Socket.ReadFinalReply(line, 1), 554);
  EXPECT_EQ(line, " No");
  EXPECT_FALSE(s.Socket.ReadWholeReply(code, line, 1));
}

// Servers whose reply never ends must not hold ExpectReply past three times
// its time-out, however steadily they keep talking.
TEST(BaseSocketReplies, ExpectReplyGivesUpOnEndlessReplies) {
  struct Case {
    const char* name;
    std::string first, repeated;
    int periodMs;
    double minSeconds, maxSeconds;
  } cases[] = {
      {"continuation lines", "220-Hello\r\n", "still going\r\n", 200, 2.8, 3.8},
      {"preliminary replies", "", "150 wait\r\n", 200, 2.8, 3.8},
      {"a line dripping byte by byte", "", "x", 100, 0.9, 1.8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<bool> stop{false};
    ConnectedSocket s([&](PeerConnection& peer) {
      peer.Send(c.first);
      auto start = Clock::now();
      // The 8 seconds end the script even if `stop` is never set.
      while (!stop && SecondsSince(start) < 8) {
        peer.Send(c.repeated);
        std::this_thread::sleep_for(std::chrono::milliseconds(c.periodMs));
      }
    });
    std::string line;
    auto start = Clock::now();
    EXPECT_EQ(ErrorOf([&] { s.Socket.ExpectReply(line, 1, "refused"); }), "Server not responding");
    double waited = SecondsSince(start);
    // In the first two rows a line comes every 200 ms, so the 1-second wait for a line never runs
    // out and only the total of 3 seconds stops the call. The dripping row never sends a CR, so
    // the wait for its one line ends it after about 1 second.
    EXPECT_GE(waited, c.minSeconds);
    EXPECT_LE(waited, c.maxSeconds);
    stop = true;
  }
}

TEST(BaseSocketReplies, ExpectReplyOnUnconnectedSocket) {
  TBaseSocket idle;
  std::string line;
  EXPECT_EQ(ErrorOf([&] { idle.ExpectReply(line, 1, "refused"); }), "Server not responding");
}

} // namespace
