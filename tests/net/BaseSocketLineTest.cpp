/*
 * Runs line reading and writing over a real loopback connection, with a script on the peer's side
 * playing the server. ReadLine returns the length of a line, 0 for an empty line or a time-out,
 * and -1 once the connection is gone. Text that arrived without its CR waits in PendingText, and
 * the next ReadLine carries on from there. Where the order of events matters, a Gate holds the
 * script back until the test has seen the earlier state.
 */
#include "BaseSocketFixture.h"

#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Every row: what the peer sends before it closes, and the lines ReadLine
// must give before it reports the close.
TEST(BaseSocketLines, LineEndsAndLfHandling) {
  struct Case {
    const char* name;
    std::string sent;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR LF between lines", "one\r\ntwo\r\n", {"one", "two"}},
      {"LF alone does not end", "ab\ncd\r\n", {"abcd"}},
      {"LF anywhere ignored", "\nx\n\n\ry\n\r", {"x", "y"}},
      {"CR alone ends", "a\rb\r", {"a", "b"}},
      {"empty lines", "\r\n\r\nz\r\n", {"", "", "z"}},
      {"300 characters", std::string(300, 'q') + "\r\n", {std::string(300, 'q')}},
      {"text after the last CR is lost", "done\r\npartial", {"done"}},
      {"exactly the longest line",
       std::string(TBaseSocket::MaxLineLength, 'm') + "\r",
       {std::string(TBaseSocket::MaxLineLength, 'm')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The script returns right after sending, so the close follows the text. In "\nx\n\n\ry\n\r"
    // the LFs vanish and the two CRs end "x" and "y".
    ConnectedSocket s([&](PeerConnection& peer) { peer.Send(c.sent); });
    std::string line;
    for (const std::string& expected : c.lines) {
      ASSERT_EQ(s.Socket.ReadLine(line, 2), static_cast<int>(expected.size()));
      EXPECT_EQ(line, expected);
    }
    // What is left now is at most an LF or text without a CR. Neither makes a line, so the close
    // is reported as -1 and not as one more empty line.
    EXPECT_EQ(s.Socket.ReadLine(line, 2), -1);
    EXPECT_EQ(line, "");
    EXPECT_FALSE(s.Socket.Connected());
    EXPECT_FALSE(s.Socket.HasSocket());
    EXPECT_EQ(s.Closes, 1);
  }
}

TEST(BaseSocketLines, EmptyLineIsZeroWithoutWaiting) {
  ConnectedSocket s([](PeerConnection& peer) {
    peer.Send("\r\n");
    // Keeps the connection open, as Connected() is checked after the read.
    peer.ReadAll(3000);
  });
  std::string line = "old";
  auto start = Clock::now();
  EXPECT_EQ(s.Socket.ReadLine(line, 2), 0);
  // A time-out would return 0 as well. Only the short wait, under 1 of the 2 seconds allowed,
  // shows that the CR ended the call.
  EXPECT_LT(SecondsSince(start), 1.0);
  EXPECT_EQ(line, "");
  EXPECT_EQ(s.Socket.PendingText(), "");
  EXPECT_TRUE(s.Socket.Connected());
}

TEST(BaseSocketLines, PeerClosingMidLineLosesItAndFiresOnClose) {
  ConnectedSocket s([](PeerConnection& peer) { peer.Send("abc"); });
  std::string line;
  EXPECT_EQ(s.Socket.ReadLine(line, 2), -1);
  EXPECT_EQ(line, "");
  EXPECT_EQ(s.Socket.PendingText(), "");
  EXPECT_FALSE(s.Socket.Connected());
  EXPECT_EQ(s.Closes, 1);
  EXPECT_EQ(s.Socket.ReadLine(line, 1), -1); // not connected any more
  // The second -1 comes from an object that is already closed, so OnClose must not fire again.
  EXPECT_EQ(s.Closes, 1);
}

TEST(BaseSocketLines, PartialLineTimesOutThenCompletes) {
  Gate rest;
  ConnectedSocket s([&](PeerConnection& peer) {
    peer.Send("12");
    // Without this wait the rest could arrive inside the first time-out, and ReadLine would return
    // a whole line.
    if (rest.Wait())
      peer.Send("3 ok\r\nnext\r\n");
    peer.ReadAll(3000);
  });
  std::string line = "junk";
  auto start = Clock::now();
  // The time-out clears the caller's "junk" but keeps "12" inside the object.
  EXPECT_EQ(s.Socket.ReadLine(line, 1), 0);
  double waited = SecondsSince(start);
  EXPECT_GE(waited, 0.9);
  EXPECT_LT(waited, 1.9);
  EXPECT_EQ(line, "");
  EXPECT_EQ(s.Socket.PendingText(), "12");

  // A second time-out keeps the text gathered so far.
  EXPECT_EQ(s.Socket.ReadLine(line, 1), 0);
  EXPECT_EQ(s.Socket.PendingText(), "12");

  rest.Open();
  // The pending "12" and the new "3 ok" join to 6 characters. "next" was sent together with them
  // and must survive for the following call.
  EXPECT_EQ(s.Socket.ReadLine(line, 2), 6);
  EXPECT_EQ(line, "123 ok");
  EXPECT_EQ(s.Socket.PendingText(), "");
  EXPECT_EQ(s.Socket.ReadLine(line, 2), 4);
  EXPECT_EQ(line, "next");
}

TEST(BaseSocketLines, LineBeyondLimitEndsTheConnection) {
  for (bool viaPending : {false, true}) {
    SCOPED_TRACE(viaPending ? "limit reached across a time-out" : "limit reached in one read");
    Gate more;
    ConnectedSocket s([&](PeerConnection& peer) {
      if (viaPending) {
        // The limit counts pending and new text together: 10 below it plus 20 more is 10 above.
        // The other branch goes over by a single character, whereas a line of exactly
        // MaxLineLength is accepted in LineEndsAndLfHandling.
        peer.Send(std::string(TBaseSocket::MaxLineLength - 10, 'x'));
        more.Wait();
        peer.Send(std::string(20, 'y') + "\r\n");
      } else {
        peer.Send(std::string(TBaseSocket::MaxLineLength + 1, 'x') + "\r\n");
      }
      peer.ReadAll(3000);
    });
    std::string line;
    if (viaPending) {
      EXPECT_EQ(s.Socket.ReadLine(line, 1), 0);
      EXPECT_EQ(s.Socket.PendingText().size(), TBaseSocket::MaxLineLength - 10);
      more.Open();
    }
    EXPECT_EQ(s.Socket.ReadLine(line, 2), -1);
    EXPECT_EQ(line, "");
    EXPECT_EQ(s.Socket.PendingText(), "");
    EXPECT_FALSE(s.Socket.Connected());
    EXPECT_EQ(s.Closes, 1);
  }
}

TEST(BaseSocketLines, WriteLineExpandsCrAndDropsLf) {
  struct Case {
    std::string text, wire;
  } cases[] = {
      {"user x\r", "user x\r\n"},
      {"a\nb\rc", "ab\r\nc"},
      {"\r\r", "\r\n\r\n"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // Both are declared before the ConnectedSocket and so outlive it, because the script holds
    // references to them.
    std::string received;
    Gate read;
    ConnectedSocket s([&](PeerConnection& peer) {
      received = peer.ReadAll(3000);
      read.Open();
    });
    // The result counts the caller's characters, not the bytes on the wire: "user x\r" returns 7
    // although 8 bytes go out.
    EXPECT_EQ(s.Socket.WriteLine(c.text), static_cast<int>(c.text.size()));
    s.Socket.Close();
    // ReadAll ends when the socket closes. `received` belongs to the script until the gate opens,
    // so it must not be read earlier.
    ASSERT_TRUE(read.Wait());
    EXPECT_EQ(received, c.wire);
  }
}

TEST(BaseSocketLines, WriteLineUnconnectedAndFailingSend) {
  TBaseSocket idle;
  // An unconnected object answers -1, while a send that fails on a connection raises an exception.
  EXPECT_EQ(idle.WriteLine("noop\r"), -1);

  // The reset waits until the client has seen its connect succeed.
  Gate connected;
  ConnectedSocket s([&](PeerConnection& peer) {
    connected.Wait();
    ResetOnClose(peer);
  });
  connected.Open();
  std::string error;
  auto start = Clock::now();
  // The system may still accept a send or two before the reset is noticed, so the test repeats the
  // call for up to 3 seconds. If none fails, `error` stays empty and the check below reports it.
  while (error.empty() && SecondsSince(start) < 3) {
    error = ErrorOf([&] { s.Socket.WriteLine("noop\r"); });
    if (error == "(no error)")
      error.clear();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(error, "Error sending string");
}

TEST(BaseSocketLines, ReadBufferAfterReadLineGetsBytesBehindTheCr) {
  ConnectedSocket s([](PeerConnection& peer) {
    peer.Send("150 Opening\r\nDATA1234");
    peer.ReadAll(3000);
  });
  std::string line;
  ASSERT_EQ(s.Socket.ReadLine(line, 2), 11);
  char buffer[100];
  // The LF behind the CR is still unread, as it would be on the connection.
  ASSERT_EQ(s.Socket.ReadBuffer(buffer, 4, 2), 4);
  EXPECT_EQ(std::string(buffer, 4), "\nDAT");
  // Only 5 bytes remain and the buffer holds 100: ReadBuffer returns what is there instead of
  // waiting to fill the block.
  ASSERT_EQ(s.Socket.ReadBuffer(buffer, sizeof buffer, 2), 5);
  EXPECT_EQ(std::string(buffer, 5), "A1234");
}

} // namespace
