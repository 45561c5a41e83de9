/*
 * Drives the SMTP client over loopback against scripted servers and one real one, checking the
 * bytes sent, the error texts and what becomes of the connection. The usual path is to start a
 * server, point the client at its port with Aim, then call Open, which connects, reads the
 * greeting and says helo, then Send for one letter and Close, which says quit. The scripted server
 * records what it receives while the client runs, so tests wait for an expected piece of text
 * before they compare the whole record.
 */
#include "net/SMTPSocket.h"
#include "platform/Exception.h"

#include "ErrorOf.h"
#include "ExternalServer.h"
#include "FakeSmtpServer.h"
#include "LoopbackPeer.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using Replies = SmtpReplies;

// Points a client at a local server with a short time-out and two addresses.
void Aim(TSMTPSocket& client, int port) {
  client.RemoteAddr = "127.0.0.1";
  client.RemotePort = static_cast<uint32_t>(port);
  // The default is 16, which would draw out each test that waits for a silent server.
  client.Timeout = 1;
  client.EMailFrom = "ann@example.test";
  client.EMailTo = "bob@example.test";
}

// The steady clock does not jump when the system time is set, so the time bounds below stay valid.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Over IPv6 the helo names our end as an IPv6 address literal.
TEST(SMTPSocket, SpeaksIpv6WithATaggedHeloLiteral) {
  // A machine without IPv6 says nothing about the client, so the test is skipped and does not
  // fail.
  if (!Ipv6LoopbackWorks())
    GTEST_SKIP() << "this machine has no IPv6 loopback";
  FakeSmtpServer server(SmtpReplies(), "::1");
  TSMTPSocket client;
  Aim(client, server.Port());
  // Must come after Aim, which sets the IPv4 loopback address.
  client.RemoteAddr = "::1";
  ASSERT_TRUE(client.Open());
  client.Send({"Subject: hi", "", "body"});
  client.Close();
  ASSERT_TRUE(server.WaitForReceived("quit\r\n"));
  // The helo line is 17 bytes long with its line break, so 20 bytes reach three letters into the
  // next command. That shows where the literal ends and that the sender's command follows at once.
  EXPECT_EQ(server.Received().substr(0, 20), "helo [IPv6:::1]\r\nmai");
}

TEST(SMTPSocketDefaults, PortAndTimeout) {
  TSMTPSocket client;
  EXPECT_EQ(client.RemotePort, 25u);
  EXPECT_EQ(client.Timeout, 16u);
  EXPECT_TRUE(client.RemoteAddr.empty());
  EXPECT_TRUE(client.EMailFrom.empty());
  EXPECT_TRUE(client.EMailTo.empty());
  EXPECT_FALSE(client.HasSocket());
}

// A lone dot ends the letter, so a line that starts with a dot goes out with one more: "." becomes
// ".." and ".." becomes "...". The single "." near the end of the expected text is the client's
// own end mark.
TEST(SMTPSocket, WholeConversationWithDotStuffing) {
  FakeSmtpServer server;
  TSMTPSocket client;
  Aim(client, server.Port());
  ASSERT_TRUE(client.Open());
  client.Send({"Subject: hi", "", ".starts with a dot", ".", "..", "last line"});
  client.Close();
  EXPECT_FALSE(client.HasSocket());

  // The quit is the last thing sent; comparing before it has arrived could see only the start of
  // the conversation.
  ASSERT_TRUE(server.WaitForReceived("quit\r\n"));
  EXPECT_EQ(server.Received(), "helo [127.0.0.1]\r\n"
                               "mail from:<ann@example.test>\r\n"
                               "rcpt to:<bob@example.test>\r\n"
                               "data\r\n"
                               "Subject: hi\r\n"
                               "\r\n"
                               "..starts with a dot\r\n"
                               "..\r\n"
                               "...\r\n"
                               "last line\r\n"
                               ".\r\n"
                               "quit\r\n");
}

// The greeting's code is not examined; the helo reply decides. A greeting of
// several lines or with 1xx steps is read whole first, so a client that read
// only its first line would take the rest for the helo reply.
TEST(SMTPSocket, GreetingIsReadWholeButNotJudged) {
  struct Case {
    const char* greeting;
    const char* helo;
    bool opens;
  };
  // The rows with a longer greeting and a 554 helo reply catch a client that stops reading too
  // early: after "220-first" it would take "220-second" and "220 last" as the helo reply and open,
  // although the real reply is a refusal.
  const Case cases[] = {
      {"554 go away\r\n", "250 fine after all\r\n", true},
      {"220 ready\r\n", "501 who are you\r\n", false},
      {"554 go away\r\n", "554 still no\r\n", false},
      {"220-first\r\n220-second\r\n220 last\r\n", "554 no\r\n", false},
      {"220-first\r\n220-second\r\n220 last\r\n", "250 ok\r\n", true},
      {"120 wait a moment\r\n220 ready\r\n", "554 no\r\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.greeting + std::string(" / ") + c.helo);
    Replies replies;
    replies.Greeting = c.greeting;
    replies.Helo = c.helo;
    FakeSmtpServer server(replies);
    TSMTPSocket client;
    Aim(client, server.Port());
    if (c.opens)
      EXPECT_TRUE(client.Open());
    else
      EXPECT_EQ(ErrorOf([&] { client.Open(); }), "Could not talk to SMTP server");
    // The helo is sent even after a greeting of 554.
    EXPECT_TRUE(server.WaitForReceived("helo "));
  }
}

TEST(SMTPSocket, EachRefusalGivesItsMessage) {
  struct Case {
    // A pointer to member lets a row name the one reply it replaces.
    std::string Replies::*step;
    std::string reply;
    std::string message;
  };
  // An empty reply makes the server stay silent at that step, so the client runs into its time-out
  // and reports that instead of a refusal.
  const Case cases[] = {
      {&Replies::Mail, "550 not you\r\n", "Mail cannot be sent from \"ann@example.test\""},
      {&Replies::Rcpt, "550 no such user\r\n", "Mail cannot be sent to \"bob@example.test\""},
      {&Replies::Data, "554 no data today\r\n", "Error asking to send data"},
      {&Replies::EndOfData, "552 too big\r\n", "Error sending letter"},
      {&Replies::Mail, "", "Server not responding"},
      {&Replies::EndOfData, "", "Server not responding"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    Replies replies;
    replies.*c.step = c.reply;
    FakeSmtpServer server(replies);
    TSMTPSocket client;
    Aim(client, server.Port());
    // The greeting and the helo reply keep their defaults in each row, so Open has to succeed and
    // the error can only come from Send.
    ASSERT_TRUE(client.Open());
    EXPECT_EQ(ErrorOf([&] { client.Send({"body"}); }), c.message);
    // Errors leave the connection as it was; the caller decides.
    EXPECT_TRUE(client.Connected());
  }
}

TEST(SMTPSocket, ConnectionRefused) {
  TSMTPSocket client;
  // Relies on nothing listening on this port when the client connects.
  Aim(client, UnusedPort());
  EXPECT_EQ(ErrorOf([&] { client.Open(); }), "Could not connect to SMTP server");
  EXPECT_FALSE(client.Connected());
  // Close after a failed Open must be harmless and leave no socket behind.
  client.Close();
  EXPECT_FALSE(client.HasSocket());
}

TEST(SMTPSocket, SilentGreetingClosesTheConnection) {
  Replies replies;
  replies.Greeting = "";
  FakeSmtpServer server(replies);
  TSMTPSocket client;
  Aim(client, server.Port());
  int closes = 0;
  client.OnClose = [&](TBaseSocket&) { ++closes; };
  EXPECT_EQ(ErrorOf([&] { client.Open(); }), "SMTP server not responding");
  EXPECT_FALSE(client.HasSocket());
  // The failed Open closes the connection itself, so the hook runs once although this test never
  // calls Close.
  EXPECT_EQ(closes, 1);
  // Nothing but the quit of the close went out: no helo.
  ASSERT_TRUE(server.WaitForReceived("quit\r\n"));
  EXPECT_EQ(server.Received(), "quit\r\n");
}

// A server that keeps a reply open for ever (continuation lines trickling in)
// fails within a bounded time instead of holding the client.
TEST(SMTPSocket, NeverEndingReplyFailsInBoundedTime) {
  struct Case {
    bool inGreeting;
    std::string message;
  };
  const Case cases[] = {{true, "SMTP server not responding"}, {false, "Server not responding"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Stops the peer's loop, which would otherwise send for ever. It is atomic because the peer
    // runs alongside the client, and declared before the peer, whose function refers to it, so
    // that it is destroyed later.
    std::atomic<bool> done{false};
    LoopbackPeer peer([&](PeerConnection& connection) {
      // In the second case the greeting and the helo are answered properly, so Open succeeds and
      // the endless reply is the answer to the sender's command in Send.
      if (!c.inGreeting) {
        connection.Send("220 ready\r\n");
        connection.ReadLine(2000);
        connection.Send("250 ok\r\n");
        connection.ReadLine(2000);
      }
      while (!done) {
        connection.Send(c.inGreeting ? "220-still greeting\r\n" : "250-still thinking\r\n");
        // A line every 200 ms arrives well within the client's time-out, so a time-out that
        // started afresh with each line would never expire.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      }
    });
    TSMTPSocket client;
    Aim(client, peer.Port());
    auto start = std::chrono::steady_clock::now();
    // Open and Send share one call because the error comes from Open in the first case, where Send
    // is not reached, and from Send in the second.
    std::string error = ErrorOf([&] {
      client.Open();
      client.Send({"body"});
    });
    done = true;
    EXPECT_EQ(error, c.message);
    EXPECT_LT(SecondsSince(start), 6.0);
  }
}

// The same at full speed: cut off after 1 MiB of reply, not read for the
// whole reply time.
TEST(SMTPSocket, FloodingReplyIsCutOffAtOneMiB) {
  for (bool inGreeting : {true, false}) {
    SCOPED_TRACE(inGreeting ? "greeting" : "helo reply");
    std::atomic<bool> done{false};
    LoopbackPeer peer([&](PeerConnection& connection) {
      if (!inGreeting) {
        connection.Send("220 ready\r\n");
        connection.ReadLine(2000);
      }
      std::string burst;
      // A line is 4 + 500 + 2 = 506 bytes, so the loop stops at 130 lines or 65780 bytes, and the
      // sixteenth burst passes 1 MiB.
      while (burst.size() < (64u << 10))
        burst += (inGreeting ? "220-" : "250-") + std::string(500, 'f') + "\r\n";
      while (!done)
        connection.Send(burst);
    });
    TSMTPSocket client;
    Aim(client, peer.Port());
    // Longer than the 3 seconds allowed below, so passing shows that the size limit ended the read
    // and not the time-out.
    client.Timeout = 5;
    auto start = std::chrono::steady_clock::now();
    std::string error = ErrorOf([&] { client.Open(); });
    done = true;
    client.Close();
    EXPECT_EQ(error, "The server's reply is longer than 1 MiB; the connection was closed");
    EXPECT_LT(SecondsSince(start), 3.0);
  }
}

TEST(SMTPSocket, OpenOnConnectedClientQuitsFirst) {
  FakeSmtpServer server;
  TSMTPSocket client;
  Aim(client, server.Port());
  ASSERT_TRUE(client.Open());
  ASSERT_TRUE(client.Open());
  ASSERT_TRUE(server.WaitForReceived("quit\r\nhelo "));
  EXPECT_EQ(server.Accepted(), 2);
  // The record spans both connections. No sender's command appears in it, because Open ends with
  // the helo and leaves the rest to Send.
  EXPECT_EQ(server.Received(), "helo [127.0.0.1]\r\nquit\r\nhelo [127.0.0.1]\r\n");
}

TEST(SMTPSocket, CloseWithoutConnectionDoesNothing) {
  TSMTPSocket client;
  int closes = 0;
  client.OnClose = [&](TBaseSocket&) { ++closes; };
  client.Close();
  EXPECT_FALSE(client.HasSocket());
  // The hook reports the end of a real connection, so it stays quiet when there was none.
  EXPECT_EQ(closes, 0);
}

// Text typed by a user must not be able to add a command or a header line.
TEST(SMTPSocket, LineBreaksAreRefusedBeforeAnythingIsSent) {
  struct Case {
    std::string from;
    std::string to;
    std::string line;
    std::string message;
    // The addresses are checked in Open before it connects, hence no accepted connection. The
    // letter is first known in Send, when the connection is already up.
    bool refusedByOpen;
  };
  // A lone CR or a lone LF is refused just like the pair.
  const Case cases[] = {
      {"ann@x>\r\nrcpt to:<evil@x", "bob@x", "ok",
       "Line breaks are not allowed in the sender's address", true},
      {"ann@x", "bob@x\n", "ok", "Line breaks are not allowed in the recipient's address", true},
      {"ann@x", "bob@x", "hello\r.\rmail from:<evil@x>",
       "Line breaks are not allowed in the letter", false},
      {"ann@x", "bob@x", "Subject: x\nBcc: evil@x", "Line breaks are not allowed in the letter",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    FakeSmtpServer server;
    TSMTPSocket client;
    Aim(client, server.Port());
    client.EMailFrom = c.from;
    client.EMailTo = c.to;
    if (c.refusedByOpen) {
      EXPECT_EQ(ErrorOf([&] { client.Open(); }), c.message);
      EXPECT_FALSE(client.HasSocket());
      EXPECT_EQ(server.Accepted(), 0);
    } else {
      ASSERT_TRUE(client.Open());
      // The bad line comes second on purpose. A client that checked each line as it sent it would
      // already have sent the envelope and "first", but the server must see only helo and quit, so
      // the whole letter is checked beforehand.
      EXPECT_EQ(ErrorOf([&] { client.Send({"first", c.line}); }), c.message);
      client.Close();
      ASSERT_TRUE(server.WaitForReceived("quit\r\n"));
      EXPECT_EQ(server.Received(), "helo [127.0.0.1]\r\nquit\r\n");
    }
  }
}

TEST(SMTPSocketInterop, LetterArrivesAtRealServer) {
  TempDir dir;
  const std::string out = dir.File("letter.eml");
  // A fresh port when another test's listener took the first one in the meantime.
  std::unique_ptr<ExternalServer> server;
  for (int attempt = 0; attempt < 3 && !(server && server->Running()); ++attempt) {
    const int port = UnusedPort();
    // The server counts as ready only when the expected greeting comes from the port, so a
    // stranger listening there is not mistaken for it.
    server = std::make_unique<ExternalServer>(
        std::vector<std::string>{
            "/usr/bin/env", "PYTHONPATH=" + TestScriptsDir(), "/usr/bin/python3", "-m", "aiosmtpd",
            "-n", "-l", "127.0.0.1:" + std::to_string(port), "-c", "smtpserver.FileHandler", out},
        port, [port] { return GreetsWith("127.0.0.1", port, "Python SMTP"); });
  }
  // The loop runs at least once, so the pointer is set here even if all three attempts failed.
  ASSERT_TRUE(server->Running()) << "aiosmtpd did not start";
  const int port = server->Port();

  TSMTPSocket client;
  client.RemoteAddr = "127.0.0.1";
  client.RemotePort = static_cast<uint32_t>(port);
  client.Timeout = 2;
  client.EMailFrom = "ann@example.test";
  client.EMailTo = "bob@example.test";
  ASSERT_TRUE(client.Open());
  client.Send({"From: \"Ann\" <ann@example.test>", "To: \"Bob\" <bob@example.test>",
               "Subject: test", "", "first", ".dotted", ".", "", "last"});
  client.Close();

  // Another process writes the file, so it is polled for up to 2 seconds. If nothing arrives, the
  // text stays empty and the comparison fails.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  std::string received;
  while ((received = ReadWholeFile(out)).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The first two lines, ended by a bare LF, are the envelope addresses; the letter follows with
  // CR LF. ".dotted" and "." come back as they were given to Send, so the real server took off the
  // dots the client added.
  EXPECT_EQ(received, "ann@example.test\n"
                      "bob@example.test\n"
                      "From: \"Ann\" <ann@example.test>\r\n"
                      "To: \"Bob\" <bob@example.test>\r\n"
                      "Subject: test\r\n"
                      "\r\n"
                      "first\r\n"
                      ".dotted\r\n"
                      ".\r\n"
                      "\r\n"
                      "last\r\n");
}

} // namespace
