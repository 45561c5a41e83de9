// TBaseSocket over both address families: the resolver, connect, bind and
// the address texts.
#include "BaseSocketFixture.h"

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>

namespace {

std::set<int> FamiliesOf(const std::string& host) {
  std::set<int> families;
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
    return families;
  for (addrinfo* entry = found; entry; entry = entry->ai_next)
    families.insert(entry->ai_family);
  freeaddrinfo(found);
  return families;
}

TEST(BaseSocketFamily, ConnectsAndNamesBothFamilies) {
  struct Case {
    std::string address;
    int family;
  } cases[] = {{"127.0.0.1", AF_INET}, {"::1", AF_INET6}};
  for (const Case& c : cases) {
    if (c.family == AF_INET6 && !Ipv6LoopbackWorks())
      continue;
    SCOPED_TRACE(c.address);
    LoopbackPeer peer(
        [](PeerConnection& connection) {
          connection.Send("hello\r\n");
          connection.ReadAll(2000);
        },
        c.address);
    TBaseSocket socket;
    ASSERT_TRUE(socket.Connect(c.address, peer.Port(), 1));
    EXPECT_EQ(socket.Family(), c.family);
    EXPECT_EQ(socket.GetPeerAddress(), c.address);
    EXPECT_EQ(socket.GetLocalAddress(), c.address);
    EXPECT_GT(socket.GetLocalPort(), 0);
    std::string line;
    EXPECT_EQ(socket.ReadLine(line, 2), 5);
    socket.Close();
    EXPECT_EQ(socket.Family(), AF_UNSPEC);

    // A listener takes the family of the address it is bound to.
    TBaseSocket listener;
    ASSERT_TRUE(listener.Bind(c.address, 0));
    ASSERT_TRUE(listener.Listen(1));
    EXPECT_EQ(listener.Family(), c.family);
    EXPECT_EQ(listener.GetLocalAddress(), c.address);
    int client = ConnectTo(c.address, listener.GetLocalPort());
    ASSERT_NE(client, -1);
    TBaseSocket accepted;
    ASSERT_TRUE(listener.Accept(&accepted, 1));
    EXPECT_EQ(accepted.GetPeerAddress(), c.address);
    close(client);
    listener.Close();
    accepted.Close();
  }
}

// A refused attempt in one family leaves the object ready for the other.
TEST(BaseSocketFamily, NextConnectMayUseTheOtherFamily) {
  if (!Ipv6LoopbackWorks())
    GTEST_SKIP() << "this machine has no IPv6 loopback";
  LoopbackPeer peer([](PeerConnection& connection) { connection.ReadAll(2000); }, "::1");
  TBaseSocket socket;
  EXPECT_FALSE(socket.Connect("127.0.0.1", UnusedPort(), 1));
  EXPECT_TRUE(socket.HasSocket());
  ASSERT_TRUE(socket.Connect("::1", peer.Port(), 1));
  EXPECT_EQ(socket.Family(), AF_INET6);
  socket.Close();
  EXPECT_FALSE(socket.Connect("[::1]", peer.Port(), 1)) << "brackets belong to address texts";
  EXPECT_FALSE(socket.Connect("no-such-host.invalid", peer.Port(), 1));
}

// A name with addresses in both families reaches a server that listens on one
// of them only, whichever the resolver puts first.
TEST(BaseSocketFamily, EachAddressOfANameIsTried) {
  if (!Ipv6LoopbackWorks() || FamiliesOf("localhost") != std::set<int>{AF_INET, AF_INET6})
    GTEST_SKIP() << "localhost does not resolve to both 127.0.0.1 and ::1 here";
  for (const std::string address : {"127.0.0.1", "::1"}) {
    LoopbackPeer peer([](PeerConnection& connection) { connection.ReadAll(1000); }, address);
    TBaseSocket socket;
    ASSERT_TRUE(socket.Connect("localhost", peer.Port(), 2)) << address;
    EXPECT_EQ(socket.GetPeerAddress(), address);
    socket.Close();
  }
}

} // namespace
