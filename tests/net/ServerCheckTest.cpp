/*
 * Tests the server check from its parts up to its threads. The reply scanner, the reading of
 * greetings and FEAT replies, address vetting, row parsing and sorting are tried on plain strings;
 * CheckServer then runs against scripted loopback peers, and TServerChecker against many peers at
 * once. A peer script plays the server's side of one connection, and the test compares the result
 * with the kind of peer it started. Time bounds are part of the network tests, because a check has
 * to end near its TimeoutMs even when the peer or the lookup does not. The checker's results come
 * in on other threads, so a test waits for them before reading them.
 */
#include "CountingPeers.h"
#include "LoopbackPeer.h"

#include "net/ServerCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sys/socket.h>

namespace {

using Clock = std::chrono::steady_clock;
using Texts = std::vector<std::string>;

// Measured on the steady clock, so a change of the system time cannot upset the time bounds.
// Fractions are cut off: 899.9 ms counts as 899.
long MsSince(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A peer that greets, answers FEAT with `feat` and QUIT with 221, and
// records what the client sent.
LoopbackPeer::Script FtpLike(std::string greeting, std::string feat, std::string* wire = nullptr) {
  // The script owns its two strings, but `wire` is a bare pointer: the string behind it must
  // outlive the peer.
  return [greeting = std::move(greeting), feat = std::move(feat), wire](PeerConnection& c) {
    c.Send(greeting);
    std::string line = c.ReadLine(3000);
    // Whatever comes first is recorded, FEAT or not, so an unexpected command shows up in `wire`.
    std::string seen = line;
    if (line == "FEAT\r\n") {
      c.Send(feat);
      line = c.ReadLine(3000);
      seen += line;
      if (line == "QUIT\r\n")
        c.Send("221 Bye\r\n");
      // Reading goes on after QUIT until the client closes, so a further command would be recorded
      // too.
      seen += c.ReadAll(3000);
    }
    // Written once, at the end of the script. A test may read the string only after the peer is
    // gone.
    if (wire)
      *wire = seen;
  };
}

// Sends `piece` over and over until the client goes.
LoopbackPeer::Script Endless(std::string first, std::string piece) {
  return [first = std::move(first), piece = std::move(piece)](PeerConnection& c) {
    c.Send(first);
    // MSG_NOSIGNAL makes a write to a closed connection fail with an error; without it SIGPIPE
    // would end the whole test program. That error is what ends the loop.
    while (send(c.Fd(), piece.data(), piece.size(), MSG_NOSIGNAL) > 0) {
    }
  };
}

// The cap of 65536 bytes is what an endless peer runs into: with pieces of 1000 bytes it is passed
// in the 66th. Raise it far enough and those peers would run into the time-out instead.
TCheckSettings Quick(int timeoutMs = 1000) {
  TCheckSettings settings;
  settings.TimeoutMs = timeoutMs;
  settings.ReplyCap = 64 * 1024;
  return settings;
}

} // namespace

// A reply that opens with "220-" ends at the line with the same code and a space. In "220-a", "230
// no end", "220 end" the middle line has another code, so it is text and the reply has three
// lines. A reply that is not FTP lists no lines at all.
TEST(ServerCheckTest, RepliesAreScannedLineByLine) {
  using S = TReplyScan::TState;
  struct Case {
    const char* name;
    std::string bytes;
    S state;
    int code;
    std::size_t lines;
  } cases[] = {
      {"one line", "220 Ready\r\n", S::Complete, 220, 1},
      // As on every connection of the client, a line ends at its CR.
      {"LF alone", "220 Ready\n", S::Incomplete, 0, 0},
      {"CR alone", "220 Ready\r", S::Complete, 220, 1},
      {"code alone", "220\r\n", S::Complete, 220, 1},
      {"several lines", "211-Features:\r\n AUTH TLS\r\n211 End\r\n", S::Complete, 211, 3},
      {"another code inside", "220-a\r\n230 no end\r\n220 end\r\n", S::Complete, 220, 3},
      {"no line end yet", "220 Rea", S::Incomplete, 0, 0},
      {"open continuation", "220-a\r\n220-b\r\n", S::Incomplete, 220, 2},
      {"text", "SSH-2.0-OpenSSH_9.2\r\n", S::NotFtp, 0, 0},
      {"binary known at once", std::string("\x16\x03\x01", 3), S::NotFtp, 0, 0},
      {"digits then junk", "2201 x\r\n", S::NotFtp, 0, 0},
      {"short line", "22\r\n", S::NotFtp, 0, 0},
      {"empty line", "\r\n", S::NotFtp, 0, 0},
      {"nothing", "", S::Incomplete, 0, 0},
  };
  for (const Case& c : cases) {
    TReplyScan whole = ScanReply(c.bytes);
    EXPECT_EQ(whole.State, c.state) << c.name;
    EXPECT_EQ(whole.Lines.size(), c.lines) << c.name;
    // The code is compared for complete replies only, so the code column has no effect in the
    // other rows.
    if (c.state == S::Complete) {
      EXPECT_EQ(whole.Code, c.code) << c.name;
    }
    // Byte by byte it reads the same.
    TReplyScanner scanner;
    // CR and LF arrive in separate calls here, so the scanner has to carry its place in a line
    // from one Add to the next. The view points at the loop variable, which holds another byte on
    // the next round.
    for (char b : c.bytes)
      scanner.Add(std::string_view(&b, 1));
    EXPECT_EQ(scanner.Scan().State, whole.State) << c.name;
    EXPECT_EQ(scanner.Scan().Lines, whole.Lines) << c.name;
  }
}

// A well-formed reply is not enough to be online: 500 is a complete reply but no greeting, while
// 421 and 120 mean a server that is there but busy. An unfinished greeting is NoAnswer, unless the
// cap was passed, which makes it NotFtp.
TEST(ServerCheckTest, GreetingAndFeatReplySayWhatTheServerIs) {
  struct Case {
    std::string greeting;
    bool overCap;
    TCheckStatus status;
  } greetings[] = {
      {"220 FTP ready\r\n", false, TCheckStatus::Online},
      {"220-Welcome\r\n220 ready\r\n", false, TCheckStatus::Online},
      {"421 Too many users\r\n", false, TCheckStatus::Busy},
      {"120 Ready in 5 minutes\r\n", false, TCheckStatus::Busy},
      {"500 What\r\n", false, TCheckStatus::NotFtp},
      {"HTTP/1.1 400 Bad\r\n", false, TCheckStatus::NotFtp},
      {"", false, TCheckStatus::NoAnswer},
      {"220 slow", false, TCheckStatus::NoAnswer},
      {"220-a\r\n220-b\r\n", true, TCheckStatus::NotFtp},
  };
  for (const Case& c : greetings)
    EXPECT_EQ(GreetingStatus(ScanReply(c.greeting), c.overCap), c.status) << c.greeting;

  // No needs a complete reply that does not offer TLS. An unfinished reply, an empty one or a 421
  // says nothing about it and stays Unknown. The mechanism is matched as a whole word in any
  // letter case: "ssl;tls" holds it, "TLS-C" does not.
  struct FeatCase {
    std::string reply;
    TCheckTls tls;
  } feats[] = {
      {"211-Features:\r\n AUTH TLS\r\n PBSZ\r\n211 End\r\n", TCheckTls::Yes},
      {"211-Features:\r\n auth ssl;tls\r\n211 End\r\n", TCheckTls::Yes},
      {"211-Features:\r\n AUTH SSL TLS-C\r\n211 End\r\n", TCheckTls::No},
      {"211-Features:\r\n AUTH SSL\r\n AUTH TLS\r\n211 End\r\n", TCheckTls::Yes}, // vsftpd
      {"211-Features:\r\n MDTM\r\n SIZE\r\n211 End\r\n", TCheckTls::No},
      {"211-Features:\r\n MDTM\r\n AUTH TLS\r\n", TCheckTls::Unknown},
      // The last line is the end mark, not a feature.
      {"211 AUTH TLS\r\n", TCheckTls::No},
      {"500 Unknown command\r\n", TCheckTls::No},
      {"421 Closing\r\n", TCheckTls::Unknown},
      {"", TCheckTls::Unknown},
  };
  for (const FeatCase& c : feats)
    EXPECT_EQ(FeatTls(ScanReply(c.reply)), c.tls) << c.reply;
}

TEST(ServerCheckTest, TheUsersOwnNetworkIsKnownByItsAddresses) {
  // Text that is no address counts as local, so in doubt the check needs leave. IPv4 addresses
  // inside IPv6 ones are judged by the inner address: c0a8:101 in 64:ff9b::c0a8:101 is
  // 192.168.1.1.
  const Texts local = {"127.0.0.1",
                       "127.8.9.1",
                       "10.1.2.3",
                       "172.16.0.1",
                       "172.31.255.1",
                       "192.168.1.1",
                       "169.254.3.4",
                       "100.64.0.1",
                       "0.0.0.0",
                       "224.0.0.251",
                       "255.255.255.255",
                       "::1",
                       "::",
                       "fe80::1",
                       "fe80::1%eth0",
                       "fec0::1",
                       "fc00::1",
                       "fd12:3456::1",
                       "ff02::1",
                       "::ffff:10.0.0.1",
                       "::ffff:127.0.0.1",
                       "64:ff9b::c0a8:101",
                       "not an address",
                       ""};
  // Several of these lie just outside a local range: 172.15 and 172.32 on either side of 172.16 to
  // 172.31, and 100.128 right after the range that starts at 100.64. The last one wraps 8.8.8.8.
  const Texts open = {"8.8.8.8",        "172.15.255.1",    "172.32.0.1",  "100.128.0.1",
                      "192.169.0.1",    "169.255.0.1",     "2001:db8::1", "2a00:1450::1",
                      "::ffff:8.8.4.4", "64:ff9b::808:808"};
  for (const std::string& a : local)
    EXPECT_TRUE(IsLocalAddress(a)) << a;
  for (const std::string& a : open)
    EXPECT_FALSE(IsLocalAddress(a)) << a;
}

// Without a port it is 21. A bare IPv6 address is taken whole, its colons start no port, while
// "host:2121:extra" gives 2121 and drops the rest. A port that is written must be from 1 to 65535,
// so an empty one, 0 and 65536 refuse the row instead of falling back to 21.
TEST(ServerCheckTest, RowAddressesGiveTheHostAndOnlyTheirPort) {
  struct Case {
    std::string address;
    bool ok;
    std::string host;
    int port;
  } cases[] = {
      {"ftp.example.org", true, "ftp.example.org", 21},
      {"ftp.example.org:2121", true, "ftp.example.org", 2121},
      {"10.0.0.7:21", true, "10.0.0.7", 21},
      {"[::1]:2121", true, "::1", 2121},
      {"[2001:db8::1]", true, "2001:db8::1", 21},
      {"::1", true, "::1", 21},
      {"fe80::1%eth0", true, "fe80::1%eth0", 21},
      {"host:2121:extra", true, "host", 2121},
      {"", false, "", 0},
      {":21", false, "", 0},
      {"host:", false, "", 0},
      {"host:0", false, "", 0},
      {"host:65536", false, "", 0},
      {"host:ftp", false, "", 0},
      {"[::1", false, "", 0},
      {"[::1]x:21", false, "", 0},
      {"two words", false, "", 0},
      {"host/path:21", false, "", 0},
      {std::string("ho\x01st"), false, "", 0},
      {std::string(300, 'a'), false, "", 0},
  };
  for (const Case& c : cases) {
    TCheckTarget target;
    ASSERT_EQ(ParseCheckTarget(c.address, target), c.ok) << c.address;
    // Host and port are compared for accepted rows only; nothing is expected of the target after a
    // refusal.
    if (c.ok) {
      EXPECT_EQ(target.Host, c.host) << c.address;
      EXPECT_EQ(target.Port, c.port) << c.address;
    }
  }
}

// The times are compared as numbers: as text, "online 120 ms" would come before "online 9 ms".
// Empty cells go last in both columns.
TEST(ServerCheckTest, StatusSortsOnlineFastestFirstAndTlsYesFirst) {
  Texts status = {"",
                  "not checked",
                  "refused",
                  "online 120 ms",
                  "busy",
                  "no answer",
                  "online 9 ms",
                  "bad address",
                  "unknown host",
                  "not FTP",
                  "online 10 ms"};
  // The comparison is three-way, and the sort needs a strict "less than": with <= 0 two equal
  // cells would each come before the other, which std::stable_sort does not allow.
  std::stable_sort(status.begin(), status.end(), [](const std::string& a, const std::string& b) {
    return CompareCheckStatus(a, b) < 0;
  });
  EXPECT_EQ(status,
            (Texts{"online 9 ms", "online 10 ms", "online 120 ms", "busy", "not FTP", "no answer",
                   "refused", "unknown host", "bad address", "not checked", ""}));
  Texts tls = {"", "no", "yes", "", "yes"};
  std::stable_sort(tls.begin(), tls.end(), [](const std::string& a, const std::string& b) {
    return CompareCheckTls(a, b) < 0;
  });
  EXPECT_EQ(tls, (Texts{"yes", "yes", "no", "", ""}));
  // The middle value is the connect time in milliseconds; the text shows it for a server that is
  // online and leaves it out for one that is not FTP.
  EXPECT_EQ(CheckStatusText({TCheckStatus::Online, 12, TCheckTls::Yes}), "online 12 ms");
  EXPECT_EQ(CheckStatusText({TCheckStatus::NotFtp, 0, TCheckTls::Unknown}), "not FTP");
}

// The peers of each kind, on both loopback addresses.
class ServerCheckPeerTest : public ::testing::TestWithParam<std::string> {
protected:
  // A skip in SetUp skips the test body as well, so machines without an IPv6 loopback still run
  // the IPv4 half.
  void SetUp() override {
    if (GetParam() == "::1" && !Ipv6LoopbackWorks())
      GTEST_SKIP() << "no IPv6 loopback";
  }
  // IPv6 needs the brackets: in "::1:2121" the port could not be told from the address.
  std::string At(int port) const {
    return GetParam() == "::1" ? "[::1]:" + std::to_string(port)
                               : "127.0.0.1:" + std::to_string(port);
  }
  // Stays false in these tests; CheckServer wants a flag to watch in every call.
  std::atomic<bool> cancel{false};
};

// A peer that sends too much is NotFtp, one that sends too little is NoAnswer. Once the greeting
// has made the server Online, trouble with FEAT no longer changes that and only leaves TLS
// Unknown.
TEST_P(ServerCheckPeerTest, EachKindOfPeerGetsItsStatusWithinTheTimeOut) {
  struct Case {
    const char* name;
    LoopbackPeer::Script script;
    TCheckStatus status;
    TCheckTls tls;
  } cases[] = {
      {"FTP with TLS", FtpLike("220 Hi\r\n", "211-Features:\r\n AUTH TLS\r\n211 End\r\n"),
       TCheckStatus::Online, TCheckTls::Yes},
      {"FTP without FEAT", FtpLike("220 Hi\r\n", "500 What?\r\n"), TCheckStatus::Online,
       TCheckTls::No},
      {"busy", FtpLike("421 Too many\r\n", ""), TCheckStatus::Busy, TCheckTls::Unknown},
      {"not FTP", FtpLike("SSH-2.0-OpenSSH_9.2\r\n", ""), TCheckStatus::NotFtp, TCheckTls::Unknown},
      {"silent", [](PeerConnection& c) { c.ReadAll(3000); }, TCheckStatus::NoAnswer,
       TCheckTls::Unknown},
      {"closes at once", [](PeerConnection&) {}, TCheckStatus::NoAnswer, TCheckTls::Unknown},
      {"byte by byte",
       [](PeerConnection& c) {
         // 24 bytes with 5 ms after each take at least 120 ms, well inside the 600 ms limit, so
         // the greeting completes although it comes in single bytes.
         for (char b : std::string("220-Slow\r\n220 greeting\r\n")) {
           c.Send(std::string(1, b));
           std::this_thread::sleep_for(std::chrono::milliseconds(5));
         }
         // FEAT is read but not answered, hence Online with TLS Unknown.
         c.ReadAll(3000);
       },
       TCheckStatus::Online, TCheckTls::Unknown},
      {"endless greeting lines", Endless("220-Welcome\r\n", "220-more\r\n"), TCheckStatus::NotFtp,
       TCheckTls::Unknown},
      {"endless greeting line", Endless("220 ", std::string(1000, 'x')), TCheckStatus::NotFtp,
       TCheckTls::Unknown},
      {"binary greeting", Endless("", std::string("\x00\xff\x16\x03", 4)), TCheckStatus::NotFtp,
       TCheckTls::Unknown},
      {"endless FEAT reply",
       [](PeerConnection& c) {
         c.Send("220 Hi\r\n");
         // Waits for the client's FEAT, so the flood that follows is read as the answer to it and
         // not as part of the greeting.
         c.ReadLine(3000);
         Endless("211-Features:\r\n", " MDTM\r\n")(c);
       },
       TCheckStatus::Online, TCheckTls::Unknown},
      {"FEAT reply never comes",
       [](PeerConnection& c) {
         c.Send("220 Hi\r\n");
         c.ReadAll(3000);
       },
       TCheckStatus::Online, TCheckTls::Unknown},
  };
  for (Case& c : cases) {
    // A new peer for each case, ready before the clock starts, so its setup does not count against
    // the bound.
    LoopbackPeer peer(c.script, GetParam());
    const auto start = Clock::now();
    TServerCheckResult result = CheckServer(At(peer.Port()), true, cancel, Quick(600));
    // The check may take its 600 ms; the other 300 ms are slack for a busy machine.
    EXPECT_LT(MsSince(start), 900) << c.name;
    EXPECT_EQ(result.Status, c.status) << c.name;
    EXPECT_EQ(result.Tls, c.tls) << c.name;
    // One connection for each check: a silent or odd peer is not tried again.
    EXPECT_EQ(peer.Accepted(), 1) << c.name;
  }
}

TEST_P(ServerCheckPeerTest, TheWireCarriesOnlyFeatAndQuit) {
  // Declared outside the block because the peer writes to it through the pointer until the block
  // ends.
  std::string wire;
  {
    LoopbackPeer peer(FtpLike("220 Hi\r\n", "211-Features:\r\n SIZE\r\n211 End\r\n", &wire),
                      GetParam());
    TServerCheckResult result = CheckServer(At(peer.Port()), true, cancel, Quick());
    EXPECT_EQ(result.Status, TCheckStatus::Online);
    EXPECT_EQ(result.Tls, TCheckTls::No);
    EXPECT_LT(result.ConnectMs, 1000u);
  } // the peer has seen the client close
  // Compared whole, so a login or any other command sent by the check would fail the test.
  EXPECT_EQ(wire, "FEAT\r\nQUIT\r\n");
}

TEST_P(ServerCheckPeerTest, ClosedPortIsRefusedAndLocalAddressesNeedLeave) {
  // Nothing listens on the port, and the system's refusal has a status of its own, apart from
  // NoAnswer.
  EXPECT_EQ(CheckServer(At(UnusedPort(GetParam())), true, cancel, Quick()).Status,
            TCheckStatus::Refused);
  LoopbackPeer peer(FtpLike("220 Hi\r\n", "500 No\r\n"), GetParam());
  // `false` withholds leave for local addresses. Loopback is one, so the check stops before it
  // connects.
  EXPECT_EQ(CheckServer(At(peer.Port()), false, cancel, Quick()).Status, TCheckStatus::NotChecked);
  // A port that is no port is no other port either.
  EXPECT_EQ(CheckServer(At(peer.Port()) + "x", true, cancel, Quick()).Status,
            TCheckStatus::BadAddress);
  // Neither the check without leave nor the one with the bad port opened a connection.
  EXPECT_EQ(peer.Accepted(), 0);
}

// GoogleTest allows only letters, digits and underscores in these names, so the addresses
// themselves cannot serve.
INSTANTIATE_TEST_SUITE_P(Loopback, ServerCheckPeerTest, ::testing::Values("127.0.0.1", "::1"),
                         [](const auto& info) { return info.param == "::1" ? "Ipv6" : "Ipv4"; });

// A resolver that hangs until the test lets it go.
struct StuckResolver {
  std::mutex Mutex;
  std::condition_variable Released;
  // Once set it stays set, so a lookup that starts after Let does not wait.
  bool Release = false;
  ~StuckResolver() { Let(); }
  void Let() {
    // The flag changes under the lock; otherwise a waiter could test it, miss the notification and
    // then sleep on.
    std::lock_guard hold(Mutex);
    Release = true;
    Released.notify_all();
  }
};

TEST(ServerCheckTest, LookupsThatHangOrFailEndTheCheckInTime) {
  // Shared with the resolver's closure, because a lookup can still hang after its check has
  // returned and needs the mutex and the flag until it ends.
  auto stuck = std::make_shared<StuckResolver>();
  TCheckSettings settings = Quick(400);
  settings.Resolve = [stuck](const std::string&) {
    std::unique_lock hold(stuck->Mutex);
    // The condition is tested again after each wake-up, so a spurious one does not release the
    // lookup.
    stuck->Released.wait(hold, [&] { return stuck->Release; });
    return Texts{};
  };
  std::atomic<bool> cancel{false};
  auto start = Clock::now();
  // The lookup is still hanging when the 400 ms are over, and a name without an answer by then
  // counts as unknown.
  EXPECT_EQ(CheckServer("stuck.example:21", true, cancel, settings).Status,
            TCheckStatus::UnknownHost);
  EXPECT_LT(MsSince(start), 700);

  // Cancelling a long check ends it at once, the lookup still hanging.
  settings.TimeoutMs = 5000;
  start = Clock::now();
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    cancel = true;
  });
  // The result is left alone; what counts is that the check returns soon after the cancel at 100
  // ms and not at its limit of 5000 ms.
  CheckServer("stuck.example:21", true, cancel, settings);
  canceller.join();
  EXPECT_LT(MsSince(start), 400);
  // Lets go the lookups that both checks above left waiting.
  stuck->Let();

  // The flag is shared with the checks below, which would otherwise start out cancelled.
  cancel = false;
  settings.Resolve = [](const std::string&) { return Texts{}; };
  EXPECT_EQ(CheckServer("gone.example", true, cancel, settings).Status, TCheckStatus::UnknownHost);
  // What a name resolves to is vetted like a numeric address.
  settings.Resolve = [](const std::string&) { return Texts{"10.0.0.1", "fe80::1"}; };
  // The name itself looks harmless, but both of its addresses are local and leave is not given, so
  // neither is tried.
  EXPECT_EQ(CheckServer("inside.example", false, cancel, settings).Status,
            TCheckStatus::NotChecked);
}

namespace {

// Peers that greet after a pause, or stay silent until the client goes.
struct PausingPeers : CountingPeers {
  // The script runs once for each connection, and the base class counts the open ones. `done`
  // tells it that a connection is over before the socket really closes.
  PausingPeers(int count, int pauseMs, bool greet = true)
      : CountingPeers(count, [pauseMs, greet](PeerConnection& c, const auto& done) {
          std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
          if (!greet) {
            // Longer than the 5000 ms limit of the checker that meets these peers, so it is the
            // client that ends the connection and not the peer.
            c.ReadAll(6000);
            return;
          }
          c.Send("220 Hi\r\n");
          if (c.ReadLine(3000) == "FEAT\r\n")
            c.Send("211-Features:\r\n AUTH TLS\r\n211 End\r\n");
          // Counted closed before the client can see the goodbye and move on,
          // so the count never runs ahead of the client's.
          const std::string quit = c.ReadLine(3000);
          done();
          if (quit == "QUIT\r\n")
            c.Send("221 Bye\r\n");
          // Holds the connection until the client closes it, so the peer is not the one to hang up
          // first.
          c.ReadAll(3000);
        }) {}
};

// What the checker's sink received, from its threads.
struct Received {
  void Add(TServerChecker::TChecked checked) {
    std::lock_guard hold(mutex);
    all.push_back(std::move(checked));
  }
  std::size_t Count() {
    std::lock_guard hold(mutex);
    return all.size();
  }
  // Looks every 10 ms until enough results are in or the time is up. More than `count` is also
  // true, so a test that must rule out extra results has to compare the count afterwards.
  bool WaitFor(std::size_t count, int timeoutMs) {
    const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Count() < count && Clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Count() >= count;
  }
  std::mutex mutex;
  // The tests walk through this without the lock after waiting for all the results they expect; no
  // Add may still be on its way then.
  std::vector<TServerChecker::TChecked> all;
};

} // namespace

// 20 peers pausing 200 ms each, at most 8 at a time, need at least three rounds. Two more rows
// name servers already listed, so 22 rows give 20 results and 20 connections.
TEST(ServerCheckerTest, ChecksEachServerOnceAtMostEightAtOnce) {
  PausingPeers peers(20, 200);
  Received received;
  // The sink refers to `received`, which is declared first and so is destroyed after the checker
  // and its threads.
  TServerChecker checker([&](TServerChecker::TChecked c) { received.Add(std::move(c)); },
                         Quick(3000));
  Texts rows = peers.Addresses();
  // The same server twice over, once in other words.
  rows.push_back(rows[0]);
  // Builds row 1 again from its port and adds a field that the parser drops, so the text differs
  // but host and port are the same.
  rows.push_back("127.0.0.1:" + rows[1].substr(rows[1].find(':') + 1) + ":more");
  const uint64_t run = checker.Start(rows, true);
  ASSERT_TRUE(received.WaitFor(20, 10000));
  EXPECT_EQ(checker.Pending(), 0u);
  // Equal, not just below: the limit is kept, and it is also used to the full.
  EXPECT_EQ(peers.Most.load(), TServerChecker::MaxParallel);
  EXPECT_EQ(peers.Accepted(), 20);
  std::vector<std::size_t> rowsSeen;
  for (const auto& c : received.all) {
    EXPECT_EQ(c.Run, run);
    EXPECT_EQ(c.Result.Status, TCheckStatus::Online);
    EXPECT_EQ(c.Result.Tls, TCheckTls::Yes);
    rowsSeen.insert(rowsSeen.end(), c.Rows.begin(), c.Rows.end());
  }
  std::sort(rowsSeen.begin(), rowsSeen.end());
  EXPECT_EQ(rowsSeen.size(), 22u);
  // After sorting, a row reported twice would stand next to itself. With 22 entries and no such
  // pair, each row was reported exactly once.
  EXPECT_EQ(std::adjacent_find(rowsSeen.begin(), rowsSeen.end()), rowsSeen.end());
}

// The peers never greet, so left alone each check would last its full 5000 ms. Ending within 1000
// ms shows that the checks were cut off.
TEST(ServerCheckerTest, ANewStartOrCancelEndsTheChecksInFlightAtOnce) {
  PausingPeers silent(12, 0, false);
  Received received;
  TServerChecker checker([&](TServerChecker::TChecked c) { received.Add(std::move(c)); },
                         Quick(5000));
  checker.Start(silent.Addresses(), true);
  const auto connected = Clock::now() + std::chrono::seconds(3);
  // Waits until eight checks are connected; the other four servers are still queued, so the new
  // Start has to drop both kinds.
  while (silent.Open < 8 && Clock::now() < connected)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(silent.Open.load(), 8);

  // The second list's checks replace the first's.
  Texts bad = {"bad one", "bad two"};
  auto start = Clock::now();
  const uint64_t second = checker.Start(bad, true);
  EXPECT_LT(MsSince(start), 1000);
  ASSERT_TRUE(received.WaitFor(2, 3000));
  for (const auto& c : received.all) {
    // A result of the first list would carry the earlier run number.
    EXPECT_EQ(c.Run, second);
    EXPECT_EQ(c.Result.Status, TCheckStatus::BadAddress);
  }

  checker.Start(silent.Addresses(), true);
  // Gives the third run time to connect, so that Cancel meets checks in flight.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  start = Clock::now();
  checker.Cancel();
  EXPECT_LT(MsSince(start), 1000);
  EXPECT_EQ(checker.Pending(), 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Still the two results of the second run: cancelled checks report nothing, not even late.
  EXPECT_EQ(received.Count(), 2u);
}

// The rows hold blanks, so each one is a bad address and 1100 of them cost no connection.
TEST(ServerCheckerTest, OnlyTheFirstThousandRowsAreChecked) {
  Received received;
  TServerChecker checker([&](TServerChecker::TChecked c) { received.Add(std::move(c)); });
  Texts rows;
  for (int i = 0; i < 1100; ++i)
    rows.push_back("bad row " + std::to_string(i));
  checker.Start(rows, true);
  ASSERT_TRUE(received.WaitFor(TServerChecker::MaxRows, 5000));
  // Time for a surplus result to arrive; WaitFor alone would not notice one.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(received.Count(), TServerChecker::MaxRows);
  for (const auto& c : received.all)
    EXPECT_LT(c.Rows.at(0), TServerChecker::MaxRows);
}
