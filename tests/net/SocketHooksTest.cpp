// The window's hooks into the sockets: the idle callback of a thread's
// waits, and the message log of tagged connections.
#include "BaseSocketFixture.h"
#include "NetLogRecorder.h"

#include "net/NetLog.h"
#include "net/SocketIdle.h"

#include <chrono>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Installs an idle callback for the test's thread and removes it again.
class ScopedIdle {
public:
  explicit ScopedIdle(TSocketIdle idle) { SetSocketIdle(std::move(idle)); }
  // The callbacks refer to locals of their test, so the hook must go before they do. Declare this
  // object after the variables its callback uses.
  ~ScopedIdle() { SetSocketIdle(nullptr); }
};

// A peer that says nothing until the socket closes.
void Silent(PeerConnection& peer) {
  // The limit keeps the peer from waiting for ever should the socket stay open.
  peer.ReadAll(3000);
}

TEST(SocketIdleTest, RunsAtLeastEvery100MsWhileASilentPeerIsAwaited) {
  ConnectedSocket s(Silent);
  std::vector<Clock::time_point> calls;
  ScopedIdle idle([&] {
    calls.push_back(Clock::now());
    return true;
  });
  std::string line;
  auto start = Clock::now();
  EXPECT_EQ(s.Socket.ReadLine(line, 1), 0) << "the wait still ends at its time-out";
  EXPECT_GE(SecondsSince(start), 0.9);
  // Nine calls split a wait of 0.9 s into ten gaps. With only eight calls, nine gaps would have to
  // cover it, and they could not all be under 0.1 s.
  ASSERT_GE(calls.size(), 9u);
  // Counting from the start of the wait also bounds the time to the first call.
  auto previous = start;
  for (auto call : calls) {
    EXPECT_LT(std::chrono::duration<double>(call - previous).count(), 0.1);
    previous = call;
  }
}

TEST(SocketIdleTest, ACallbackAskingToCancelEndsTheWaitWithCancelled) {
  ConnectedSocket s(Silent);
  int calls = 0;
  // Returns true twice and false on the third call, so exactly three calls are expected and the
  // wait of 10 seconds ends early.
  ScopedIdle idle([&] { return ++calls < 3; });
  std::string line;
  auto start = Clock::now();
  EXPECT_EQ(ErrorOf([&] { s.Socket.ReadLine(line, 10); }), "Cancelled");
  EXPECT_LT(SecondsSince(start), 1.0);
  EXPECT_EQ(calls, 3);
}

TEST(SocketIdleTest, OtherThreadsWaitWithoutTheCallback) {
  int calls = 0;
  // This callback would cancel at its first call, so a worker that still reaches its time-out,
  // result 0, did not run it.
  ScopedIdle idle([&] {
    ++calls;
    return false;
  });
  std::thread worker([] {
    ConnectedSocket s(Silent);
    std::string line;
    EXPECT_EQ(s.Socket.ReadLine(line, 1), 0);
  });
  // The counter is a plain int; it may be read only after the worker has ended.
  worker.join();
  EXPECT_EQ(calls, 0);
}

TEST(NetLogTest, ATaggedConnectionLogsItsLinesAndEventsAnUntaggedOneNothing) {
  NetLogRecorder log;
  {
    ConnectedSocket untagged([](PeerConnection& peer) {
      peer.Send("220 hello\r\n");
      peer.ReadAll(3000);
    });
    std::string line;
    untagged.Socket.WriteLine("noop\r");
    untagged.Socket.ReadLine(line, 2);
    untagged.Socket.Close();
  }
  // The connection is already closed here, so a stray line about its closing would be noticed as
  // well.
  EXPECT_TRUE(log.Lines().empty());

  LoopbackPeer peer([](PeerConnection& connection) {
    connection.Send("220 hello\r\n");
    connection.ReadLine();
    connection.ReadLine();
  });
  TBaseSocket socket;
  // Set before Connect, since the connect itself is logged under the tag.
  socket.LogTag = "browse";
  ASSERT_TRUE(socket.Connect("127.0.0.1", peer.Port(), 1));
  std::string line;
  ASSERT_GT(socket.ReadLine(line, 2), 0);
  socket.WriteLine("user me\r");
  socket.WriteLine("PASS secret\r");
  socket.Close();
  const std::string at = "127.0.0.1:" + std::to_string(peer.Port());
  // After the tag, "*" marks an event, "<" a line received and ">" a line sent. The CR given to
  // WriteLine is not shown.
  EXPECT_EQ(log.Lines(),
            (std::vector<std::string>{"browse * Connected to " + at, "browse < 220 hello",
                                      "browse > user me", "browse > PASS ****",
                                      "browse * Connection closed"}));
}

TEST(NetLogTest, AFailedConnectIsLoggedAsAnError) {
  NetLogRecorder log;
  TBaseSocket socket;
  socket.LogTag = "tracker";
  int port = UnusedPort();
  EXPECT_FALSE(socket.Connect("127.0.0.1", port, 1));
  EXPECT_EQ(log.Lines(), std::vector<std::string>{"tracker ! Could not connect to 127.0.0.1:" +
                                                  std::to_string(port)});
}

TEST(NetLogTest, MasksOnlyThePasswordCommand) {
  // The command counts in any case but needs a blank after it, so "passive" stays as it is while
  // "pass " is masked even with nothing behind it. The command word keeps its spelling.
  const std::pair<const char*, const char*> cases[] = {
      {"pass secret", "pass ****"}, {"PASS secret", "PASS ****"}, {"pass ", "pass ****"},
      {"passive", "passive"},       {"user pass", "user pass"},   {"pas", "pas"},
      {"Pass a b c", "Pass ****"},
  };
  for (const auto& [line, shown] : cases)
    EXPECT_EQ(MaskPassword(line), shown) << line;
}

} // namespace
