/*
 * Follows a TBaseSocket through its life on loopback: connecting, listening, accepting, moving raw
 * bytes and closing. ReadBuffer returns the number of bytes, 0 for a time-out and -1 when the
 * connection is over, and in that last case the object has already closed itself. The tests count
 * OnClose calls to show that a held handle is announced once when closed, while an empty object
 * and the destructor stay silent. Gates keep a peer from closing before the test has seen the
 * connection working.
 */
#include "BaseSocketFixture.h"

#include <unistd.h>

#include <numeric>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Test bytes that depend on their position. i * 7 alone would repeat every 256 bytes; adding i /
// 1000 breaks that rhythm, so byte 1000 is 89 instead of 88. Blocks that are lost or swapped then
// show up in the comparison.
std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 7 + i / 1000) & 0xFF);
  return bytes;
}

TEST(BaseSocket, FreshObjectAndCloseWithoutHandle) {
  TBaseSocket socket;
  int closes = 0;
  socket.OnClose = [&](TBaseSocket&) { ++closes; };
  EXPECT_FALSE(socket.HasSocket());
  EXPECT_FALSE(socket.Connected());
  EXPECT_EQ(socket.Handle(), -1);
  EXPECT_FALSE(socket.WaitReadable(0));
  EXPECT_FALSE(socket.WaitWritable(0));
  EXPECT_EQ(socket.GetLocalAddress(), "");
  EXPECT_EQ(socket.GetLocalPort(), 0);
  std::string line = "x";
  EXPECT_EQ(socket.ReadLine(line, 1), -1);
  EXPECT_EQ(line, "");
  char byte;
  EXPECT_EQ(socket.ReadBuffer(&byte, 1, 1), -1);
  EXPECT_EQ(socket.WriteBuffer(&byte, 1), -1);
  socket.Close();
  // Close on an object without a handle must not announce anything.
  EXPECT_EQ(closes, 0);
}

TEST(BaseSocket, RefusedConnectKeepsHandleAndNextConnectWorks) {
  TBaseSocket socket;
  EXPECT_FALSE(socket.Connect("127.0.0.1", UnusedPort(), 1));
  EXPECT_FALSE(socket.Connected());
  // The handle outlives the refusal, so HasSocket and Connected differ here. The later Connect
  // works on the same object without a Close in between.
  EXPECT_TRUE(socket.HasSocket());
  EXPECT_FALSE(socket.Connect("", 21, 1));

  LoopbackPeer peer([](PeerConnection& connection) {
    connection.Send("hi\r\n");
    connection.ReadAll(3000);
  });
  ASSERT_TRUE(socket.Connect("localhost", peer.Port(), 1));
  EXPECT_TRUE(socket.Connected());
  EXPECT_EQ(socket.GetPeerAddress(), "127.0.0.1");
  std::string line;
  EXPECT_EQ(socket.ReadLine(line, 2), 2);
  EXPECT_EQ(line, "hi");
  int closes = 0;
  socket.OnClose = [&](TBaseSocket& sender) {
    EXPECT_EQ(&sender, &socket);
    ++closes;
  };
  socket.Close();
  // The handle is already gone, so the count stays at 1.
  socket.Close();
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(socket.HasSocket());
}

TEST(BaseSocket, ListenAndAcceptIntoTarget) {
  TBaseSocket listener;
  // Port 0 lets the system choose a free port, which GetLocalName then reports.
  ASSERT_TRUE(listener.Bind("127.0.0.1", 0));
  ASSERT_TRUE(listener.Listen(1));
  EXPECT_FALSE(listener.Connected());
  std::string address;
  int port = 0;
  ASSERT_TRUE(listener.GetLocalName(address, port));
  EXPECT_EQ(address, "127.0.0.1");
  EXPECT_GT(port, 0);
  EXPECT_EQ(listener.GetLocalPort(), port);

  // Nothing connects: a time-out.
  TBaseSocket target;
  auto start = Clock::now();
  EXPECT_FALSE(listener.Accept(&target, 1));
  EXPECT_GE(SecondsSince(start), 0.9);
  EXPECT_FALSE(listener.Accept(nullptr, 0));

  // A target that held a connection is closed first, firing its OnClose.
  LoopbackPeer other([](PeerConnection& connection) { connection.ReadAll(3000); });
  ASSERT_TRUE(target.Connect("127.0.0.1", other.Port(), 1));
  int closes = 0;
  target.OnClose = [&](TBaseSocket&) { ++closes; };

  // The system completes this connect through the listen queue, so one thread can connect first
  // and accept afterwards.
  int client = ConnectTo("127.0.0.1", port);
  ASSERT_GE(client, 0);
  ASSERT_TRUE(listener.Accept(&target, 1));
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(target.Connected());
  EXPECT_EQ(target.GetPeerAddress(), "127.0.0.1");
  // An accepted connection shares the listener's port.
  EXPECT_EQ(target.GetLocalPort(), port);

  PeerConnection peer(client);
  peer.Send("ping\r\n");
  std::string line;
  EXPECT_EQ(target.ReadLine(line, 2), 4);
  EXPECT_EQ(line, "ping");
  // The count covers the 5 characters passed in, while the peer receives 6 bytes because an LF
  // follows the CR.
  EXPECT_EQ(target.WriteLine("pong\r"), 5);
  EXPECT_EQ(peer.ReadLine(2000), "pong\r\n");
  listener.Close();
  target.Close();
}

TEST(BaseSocket, ReadBufferTimeoutThenPeerClose) {
  Gate finish;
  ConnectedSocket s([&](PeerConnection&) { finish.Wait(); });
  char buffer[16];
  auto start = Clock::now();
  // A time-out returns 0 and leaves the connection alone; the peer's close below returns -1 and
  // releases the handle.
  EXPECT_EQ(s.Socket.ReadBuffer(buffer, sizeof buffer, 1), 0);
  double waited = SecondsSince(start);
  EXPECT_GE(waited, 0.9);
  EXPECT_LT(waited, 1.9);
  EXPECT_TRUE(s.Socket.Connected());
  finish.Open();
  EXPECT_EQ(s.Socket.ReadBuffer(buffer, sizeof buffer, 2), -1);
  EXPECT_FALSE(s.Socket.HasSocket());
  EXPECT_EQ(s.Closes, 1);
}

TEST(BaseSocket, ReadBufferDeliversEveryByteInOrder) {
  // The 17 extra bytes keep the size from being a multiple of either block size, so the data
  // cannot end on a full block.
  const std::string data = Pattern(3 * 1024 * 1024 + 17);
  // Small blocks come from the object's buffer, large ones straight from the system.
  for (int blockSize : {1024, 200 * 1024}) {
    SCOPED_TRACE(blockSize);
    ConnectedSocket s([&](PeerConnection& peer) { peer.Send(data); });
    std::string received;
    std::vector<char> block(static_cast<std::size_t>(blockSize));
    for (;;) {
      // A read may return less than a block, so only n bytes are appended. The loop must see -1
      // only after the last byte.
      int n = s.Socket.ReadBuffer(block.data(), blockSize, 2);
      ASSERT_NE(n, 0) << "time-out after " << received.size() << " bytes";
      if (n < 0)
        break;
      ASSERT_LE(n, blockSize);
      received.append(block.data(), static_cast<std::size_t>(n));
    }
    // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of data.
    EXPECT_TRUE(received == data) << received.size() << " of " << data.size() << " bytes";
    EXPECT_EQ(s.Closes, 1);
  }
}

TEST(BaseSocket, WriteBufferSendsAllAndFailsAfterPeerReset) {
  const std::string data = Pattern(4 * 1024 * 1024 + 3);
  std::string received;
  Gate read;
  {
    ConnectedSocket s([&](PeerConnection& peer) {
      received = peer.ReadAll(5000);
      read.Open();
    });
    // One call must take all 4194307 bytes, however many sends that needs.
    EXPECT_EQ(s.Socket.WriteBuffer(data.data(), static_cast<int>(data.size())),
              static_cast<int>(data.size()));
    // The peer's ReadAll ends with this close, and the gate then tells the test that `received` is
    // complete.
    s.Socket.Close();
    ASSERT_TRUE(read.Wait());
  }
  EXPECT_TRUE(received == data) << received.size() << " of " << data.size() << " bytes";

  // The reset waits until the client has seen its connect succeed.
  Gate connected;
  ConnectedSocket s([&](PeerConnection& peer) {
    connected.Wait();
    ResetOnClose(peer);
  });
  connected.Open();
  int result = 0;
  auto start = Clock::now();
  // Sends may still succeed until the reset has been noticed, hence the repeats. Unlike WriteLine,
  // WriteBuffer reports the failure as -1 and closes the object.
  while (result >= 0 && SecondsSince(start) < 3) {
    result = s.Socket.WriteBuffer(data.data(), 1024);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(result, -1);
  EXPECT_FALSE(s.Socket.HasSocket());
  EXPECT_EQ(s.Closes, 1);
}

// A derived close runs for every close the class does itself, and by then the
// object already says it is no longer connected.
class CountingSocket : public TBaseSocket {
public:
  void Close() override {
    ++Calls;
    // Must be read before the base class closes, since afterwards it would be false in any case.
    ConnectedAtClose = Connected();
    TBaseSocket::Close();
  }
  int Calls = 0;
  // Starts as true, so the test cannot pass unless Close has run.
  bool ConnectedAtClose = true;
};

TEST(BaseSocket, InternalClosesGoThroughTheOverride) {
  LoopbackPeer peer([](PeerConnection& connection) { connection.Send("bye"); });
  CountingSocket socket;
  ASSERT_TRUE(socket.Connect("127.0.0.1", peer.Port(), 1));
  std::string line;
  // "bye" has no CR, so ReadLine meets the peer's close and shuts the object down itself, through
  // the virtual Close.
  EXPECT_EQ(socket.ReadLine(line, 2), -1);
  EXPECT_EQ(socket.Calls, 1);
  EXPECT_FALSE(socket.ConnectedAtClose);
}

TEST(BaseSocket, DestructorReleasesHandleWithoutOnClose) {
  // Differs from anything the peer could read, so it shows whether the script stored its result.
  std::string received = "unset";
  Gate done;
  LoopbackPeer peer([&](PeerConnection& connection) {
    received = connection.ReadAll(3000);
    done.Open();
  });
  int closes = 0;
  {
    TBaseSocket socket;
    ASSERT_TRUE(socket.Connect("127.0.0.1", peer.Port(), 1));
    socket.OnClose = [&](TBaseSocket&) { ++closes; };
    socket.WriteLine("last\r");
  }
  auto start = Clock::now();
  ASSERT_TRUE(done.Wait(3000));
  // ReadAll would give up by itself after 3 seconds. Finishing within 1 second proves that the
  // destructor ended the connection, and the line written just before must still arrive.
  EXPECT_LT(SecondsSince(start), 1.0) << "the peer saw no end of the connection";
  EXPECT_EQ(received, "last\r\n");
  EXPECT_EQ(closes, 0);
}

} // namespace

TEST(BaseSocket, PeerHungUpSeesACloseWithoutReading) {
  TBaseSocket unconnected;
  EXPECT_FALSE(unconnected.PeerHungUp());
  Gate hangUp;
  ConnectedSocket s([&](PeerConnection& peer) {
    peer.Send("220 still here\r\n");
    hangUp.Wait();
  });
  std::string line;
  ASSERT_GT(s.Socket.ReadLine(line, 2), 0);
  EXPECT_FALSE(s.Socket.PeerHungUp());
  hangUp.Open();
  auto start = std::chrono::steady_clock::now();
  // The peer's close takes a moment to arrive, so the test asks repeatedly for up to 5 seconds.
  while (!s.Socket.PeerHungUp() && SecondsSince(start) < 5)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(s.Socket.PeerHungUp());
  EXPECT_TRUE(s.Socket.Connected()); // seen, not yet acted on
}
