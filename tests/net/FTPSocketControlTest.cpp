// TFTPSocket's control connection against the scripted fake server: log-in,
// greeting, working directory, closing, refused arguments.
#include "FTPSocketTestSupport.h"

#include "FakeFtpServer.h"
#include "LoopbackPeer.h"
#include "TempDir.h"
#include "net/ServerRefusal.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <thread>

namespace {

// True once the client has closed its end (the peer connection is then done).
bool ClientGone(PeerConnection& c) {
  pollfd p{c.Fd(), POLLRDHUP, 0};
  return c.Fd() == -1 || (poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)));
}

class FTPControlTest : public ::testing::Test {
protected:
  void SetUp() override { Configure(ftp, server.Port()); }
  void TearDown() override { ftp.Close(); }

  static void Configure(TFTPSocket& client, int port) {
    client.Login.Host = "127.0.0.1";
    client.Login.Port = static_cast<uint32_t>(port);
    client.ResponseTimeout = 1;
    client.Login.User = "anonymous";
    client.Login.Password = "guest@example.com";
  }

  FakeFtpServer server;
  TFTPSocket ftp;
};

TEST_F(FTPControlTest, OpenLogsInWithLowerCaseCommands) {
  ftp.Open();
  EXPECT_TRUE(ftp.Connected());
  // FEAT goes before every log-in; this server knows none (502).
  EXPECT_EQ(server.Commands(),
            (std::vector<std::string>{"FEAT", "user anonymous", "pass guest@example.com"}));
  EXPECT_TRUE(LockIsFree(ftp));
}

TEST_F(FTPControlTest, ConstructorDefaults) {
  TFTPSocket fresh;
  EXPECT_EQ(fresh.ResponseTimeout, 16u);
  EXPECT_EQ(fresh.Login.Port, 21u);
  EXPECT_TRUE(fresh.Login.User.empty());
  EXPECT_TRUE(fresh.Login.Password.empty());
  EXPECT_TRUE(fresh.Login.Host.empty());
  EXPECT_TRUE(fresh.DirCache.empty());
  EXPECT_FALSE(fresh.Aborted);
  EXPECT_FALSE(fresh.Connected());
}

// Greetings that must leave the client in step: the first command (FEAT)
// goes out only after the whole greeting, and its reply is read as its own.
TEST_F(FTPControlTest, GreetingIsReadToItsLastLine) {
  const std::vector<std::vector<std::string>> greetings = {
      {"220-Welcome", "230 this line belongs to the greeting", "220 ready"},
      {"120 Ready in a moment", "220 ready"},
      {"220-First", "220-Second", "220 Last"},
  };
  for (const auto& greeting : greetings) {
    FakeFtpServer greeter;
    greeter.SetGreeting(greeting);
    greeter.SetReply("PASS", {"530 Login incorrect"});
    TFTPSocket client;
    Configure(client, greeter.Port());
    // Had the client stopped reading early, the rest of the greeting would
    // pass for the FEAT, user and pass replies and the 530 would never be seen.
    EXPECT_EQ(ErrorOf([&] { client.Open(); }), "Could not login to FTP server") << greeting[0];
    EXPECT_EQ(greeter.Commands(),
              (std::vector<std::string>{"FEAT", "user anonymous", "pass guest@example.com"}));
    client.Close();
  }
}

TEST_F(FTPControlTest, RefusingGreetingPassesAndUserCommandFails) {
  server.SetGreeting({"421 Too many users"});
  server.SetReply("USER", {"530 Not now"});
  EXPECT_EQ(ErrorOf([&] { ftp.Open(); }), "Could not login to FTP server");
  EXPECT_EQ(server.Commands(), (std::vector<std::string>{"FEAT", "user anonymous"}));
  EXPECT_TRUE(ftp.Connected()); // a failed log-in leaves the connection open
  EXPECT_TRUE(LockIsFree(ftp));
}

TEST_F(FTPControlTest, RefusingGreetingFromServerThatHangsUp) {
  LoopbackPeer peer([](PeerConnection& c) {
    c.Send("421 Service not available\r\n");
    c.Close();
  });
  TFTPSocket client;
  Configure(client, peer.Port());
  int closes = 0;
  client.OnClose = [&](TBaseSocket&) { ++closes; };
  try {
    client.Open();
    ADD_FAILURE() << "no refusal";
  } catch (const TServerRefusal& refusal) {
    EXPECT_EQ(std::string(refusal.what()), "Server not responding");
    EXPECT_EQ(refusal.Code(), 421) << "the greeting says why";
    EXPECT_EQ(refusal.Reply(), "Service not available");
  }
  EXPECT_FALSE(client.Connected());
  EXPECT_EQ(closes, 1);
}

// A refusal keeps the server's code and words beside the client's message,
// the greeting's when the server refused there.
TEST_F(FTPControlTest, RefusalsKeepTheServersReply) {
  struct Case {
    const char* Name;
    std::vector<std::string> Greeting;
    const char* Command;
    std::vector<std::string> Reply;
    std::function<void(TFTPSocket&)> Action;
    std::string Message;
    int Code;
    std::string Words;
  };
  auto open = [](TFTPSocket& c) { c.Open(); };
  TempDir temp;
  const std::string local = temp.File("x.bin");
  const std::vector<Case> cases = {
      {"greeting",
       {"421 Too many connections (2) from this IP"},
       "USER",
       {"530 Not now"},
       open,
       "Could not login to FTP server",
       421,
       "Too many connections (2) from this IP"},
      {"password",
       {"220 Hi"},
       "PASS",
       {"530 Sorry, too many users"},
       open,
       "Could not login to FTP server",
       530,
       "Sorry, too many users"},
      {"directory",
       {"220 Hi"},
       "CWD",
       {"550 No such directory"},
       [](TFTPSocket& c) {
         c.Open();
         c.ChangeDir("nowhere");
       },
       "Could not change directory",
       550,
       "No such directory"},
      {"working directory",
       {"220 Hi"},
       "PWD",
       {"502 Not implemented"},
       [](TFTPSocket& c) {
         c.Open();
         c.GetCurrentDir();
       },
       "Could not retrieve current directory name",
       502,
       "Not implemented"},
      {"download",
       {"220 Hi"},
       "RETR",
       {"550 x.bin: Permission denied"},
       [&](TFTPSocket& c) {
         c.Open();
         c.RetrieveFile({"x.bin", local});
       },
       "x.bin: Permission denied",
       550,
       "x.bin: Permission denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    FakeFtpServer server;
    server.SetGreeting(c.Greeting);
    server.SetReply(c.Command, c.Reply);
    TFTPSocket client;
    Configure(client, server.Port());
    try {
      c.Action(client);
      ADD_FAILURE() << "no refusal";
    } catch (const TServerRefusal& refusal) {
      EXPECT_EQ(std::string(refusal.what()), c.Message);
      EXPECT_EQ(refusal.Code(), c.Code);
      EXPECT_EQ(refusal.Reply(), c.Words);
      EXPECT_EQ(refusal.NotUnderstood(), c.Code >= 500 && c.Code <= 504);
    }
    client.Close();
  }
}

TEST_F(FTPControlTest, NoGreetingGivesFtpServerNotResponding) {
  LoopbackPeer silent([](PeerConnection& c) { c.ReadAll(3000); });
  TFTPSocket client;
  Configure(client, silent.Port());
  EXPECT_EQ(ErrorOf([&] { client.Open(); }), "FTP server not responding");
  EXPECT_FALSE(client.HasSocket());
  EXPECT_TRUE(LockIsFree(client));
}

// Replies that never end are cut off within a few response time-outs.
TEST_F(FTPControlTest, EndlessGreetingIsBounded) {
  const std::vector<LoopbackPeer::Script> scripts = {
      [](PeerConnection& c) { // continuation lines without end
        for (int i = 0; i < 50 && !ClientGone(c); ++i) {
          c.Send("220-still greeting\r\n");
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
      },
      [](PeerConnection& c) { // one line dripping in byte by byte
        c.Send("220 ");
        for (int i = 0; i < 50 && !ClientGone(c); ++i) {
          c.Send("x");
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
      },
      [](PeerConnection& c) { // preliminary replies without end
        for (int i = 0; i < 50 && !ClientGone(c); ++i) {
          c.Send("120 wait\r\n");
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
      },
  };
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    LoopbackPeer peer(scripts[i]);
    TFTPSocket client;
    Configure(client, peer.Port());
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ErrorOf([&] { client.Open(); }), "FTP server not responding") << "script " << i;
    EXPECT_LT(SecondsSince(start), 5.0) << "script " << i;
  }
}

TEST_F(FTPControlTest, ConnectFailure) {
  TFTPSocket client;
  Configure(client, UnusedPort());
  int closes = 0;
  client.OnClose = [&](TBaseSocket&) { ++closes; };
  EXPECT_EQ(ErrorOf([&] { client.Open(); }), "Could not connect to FTP server");
  EXPECT_FALSE(client.Connected());
  EXPECT_TRUE(LockIsFree(client));
  // The failed connect keeps its handle; Close releases it without a word.
  EXPECT_TRUE(client.HasSocket());
  EXPECT_EQ(closes, 0);
  client.Close();
  EXPECT_FALSE(client.HasSocket());
  EXPECT_EQ(closes, 1);
}

TEST_F(FTPControlTest, LoginReplies) {
  struct Case {
    std::vector<std::string> user, pass;
    std::string message;
  };
  // A 230 to the user command is the login: a password then would come out
  // of turn, and this server refuses it as some real ones do.
  const std::vector<Case> cases = {
      {{"230 Already in"}, {"503 Login with USER first"}, "(no error)"},
      {{"331 Password please"}, {"530 Login incorrect"}, "Could not login to FTP server"},
      {{"501 Bad user"}, {"230 unused"}, "Could not login to FTP server"},
      {{"331 Password please"}, {"202 Not needed"}, "(no error)"},
      {{"332 Need account"}, {"230 In"}, "(no error)"},
  };
  for (const auto& c : cases) {
    FakeFtpServer login;
    login.SetReply("USER", c.user);
    login.SetReply("PASS", c.pass);
    TFTPSocket client;
    Configure(client, login.Port());
    EXPECT_EQ(ErrorOf([&] { client.Open(); }), c.message) << c.user[0] << " / " << c.pass[0];
    // FEAT first; the password goes out only after an intermediate (3xx)
    // user reply.
    EXPECT_EQ(login.Commands().size(), c.user[0][0] == '3' ? 3u : 2u) << c.user[0];
    EXPECT_EQ(login.Commands().front(), "FEAT");
    client.Close();
  }
}

TEST_F(FTPControlTest, OpenOnConnectedObjectSaysQuitFirst) {
  ftp.Open();
  ftp.Open();
  EXPECT_EQ(server.Commands(),
            (std::vector<std::string>{"FEAT", "user anonymous", "pass guest@example.com", "quit",
                                      "FEAT", "user anonymous", "pass guest@example.com"}));
  EXPECT_EQ(server.Connections(), 2);
}

TEST_F(FTPControlTest, CloseSaysQuitAndFiresOnClose) {
  int closes = 0;
  ftp.OnClose = [&](TBaseSocket&) { ++closes; };
  ftp.Open();
  // Every command of the log-in has had its reply: the server has seen them all.
  const std::size_t loggedIn = server.Commands().size();
  ftp.DirCache = "/somewhere";
  ftp.Close();
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(ftp.HasSocket());
  EXPECT_TRUE(ftp.DirCache.empty());
  ASSERT_TRUE(server.WaitForCommands(loggedIn + 1));
  EXPECT_EQ(server.Commands().back(), "quit");
  ftp.Close(); // nothing held: nothing happens
  EXPECT_EQ(closes, 1);
}

TEST_F(FTPControlTest, PwdReplies) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"257 \"/pub/incoming\" is current directory.", "/pub/incoming"},
      {"257 \"my dir\" created", "/my dir"},
      {"257 \"\"", "/"},
      {"257 \"/say \"\"hi\"\"\" is current", "/say \"hi\""},
      {"257 /plain name", "/plain"},
  };
  ftp.Open();
  for (const auto& [reply, directory] : cases) {
    server.SetReply("PWD", {reply});
    ftp.DirCache.clear();
    EXPECT_EQ(ftp.GetCurrentDir(), directory) << reply;
    EXPECT_EQ(ftp.DirCache, directory);
  }
}

TEST_F(FTPControlTest, DirCacheSendsNothingTheSecondTime) {
  ftp.Open();
  EXPECT_EQ(ftp.GetCurrentDir(), "/");
  std::size_t sent = server.Commands().size();
  EXPECT_EQ(ftp.GetCurrentDir(), "/");
  EXPECT_EQ(server.Commands().size(), sent);
  server.AddDir("/pub");
  ftp.ChangeDir("pub");
  EXPECT_EQ(ftp.GetCurrentDir(), "/pub");
  EXPECT_EQ(server.Commands(),
            (std::vector<std::string>{"FEAT", "user anonymous", "pass guest@example.com", "pwd",
                                      "cwd pub", "pwd"}));
}

TEST_F(FTPControlTest, FailedCwdKeepsConnectionUsable) {
  ftp.Open();
  EXPECT_EQ(ftp.GetCurrentDir(), "/");
  EXPECT_EQ(ErrorOf([&] { ftp.ChangeDir("missing"); }), "Could not change directory");
  EXPECT_TRUE(ftp.DirCache.empty());
  EXPECT_TRUE(LockIsFree(ftp));
  EXPECT_EQ(ftp.GetCurrentDir(), "/"); // asks the server again
  EXPECT_EQ(server.Commands().back(), "pwd");
}

// EnterDir takes a name the server reported: it is then known without a pwd,
// and entering it again sends nothing until something may have moved the
// connection (another change of folder, a failed one, a new log-in).
TEST_F(FTPControlTest, EnterDirSendsCwdOnlyWhenElsewhere) {
  server.AddDir("/pub/sub");
  ftp.Open();
  std::size_t login = server.Commands().size();
  ftp.EnterDir("/pub");
  ftp.EnterDir("/pub");
  EXPECT_EQ(ftp.GetCurrentDir(), "/pub");
  ftp.EnterDir("/pub/sub");
  ftp.ChangeDir("..");
  ftp.EnterDir("/pub/sub");
  EXPECT_EQ(ErrorOf([&] { ftp.EnterDir("/missing"); }), "Could not change directory");
  EXPECT_TRUE(ftp.DirCache.empty());
  ftp.EnterDir("/pub/sub");
  ftp.Open(); // a fresh session starts in the server's own folder
  ftp.EnterDir("/pub/sub");
  auto all = server.Commands();
  EXPECT_EQ(std::vector<std::string>(all.begin() + login, all.end()),
            (std::vector<std::string>{"cwd /pub", "cwd /pub/sub", "cwd ..", "cwd /pub/sub",
                                      "cwd /missing", "cwd /pub/sub", "quit", "FEAT",
                                      "user anonymous", "pass guest@example.com", "cwd /pub/sub"}));
}

// The probe's short wait holds for the reply to the next command only.
TEST_F(FTPControlTest, ProbeLimitsOnlyTheNextReply) {
  ftp.ResponseTimeout = 4;
  std::atomic<int> pwds{0};
  server.AddDir("/pub");
  server.SetHandler("PWD", [&](FakeFtpSession& s, const std::string& argument) {
    if (++pwds == 1)
      return; // the probed command: never answered
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    s.Server().RunDefault(s, "PWD", argument);
  });
  ftp.Open();
  ftp.ProbeNextReply(1);
  EXPECT_FALSE(ftp.AtProbedCommand());
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ErrorOf([&] { ftp.GetCurrentDir(); }), "Server not responding");
  EXPECT_LT(SecondsSince(start), 3.0); // the probe's second, not the four of the time-out
  EXPECT_TRUE(ftp.AtProbedCommand());
  ftp.Open();
  ftp.ProbeNextReply(1);
  ftp.ChangeDir("pub");
  EXPECT_TRUE(ftp.AtProbedCommand());     // answered, but nothing sent after it yet
  EXPECT_EQ(ftp.GetCurrentDir(), "/pub"); // slower than the probe's second, within the time-out
  EXPECT_FALSE(ftp.AtProbedCommand());
}

TEST_F(FTPControlTest, PwdRefused) {
  server.SetReply("PWD", {"550 Not allowed"});
  ftp.Open();
  EXPECT_EQ(ErrorOf([&] { ftp.GetCurrentDir(); }), "Could not retrieve current directory name");
  EXPECT_TRUE(LockIsFree(ftp));
}

TEST_F(FTPControlTest, ServerThatHangsUpMidSession) {
  server.SetHandler("CWD", [](FakeFtpSession& s, const std::string&) { s.Hangup(); });
  int closes = 0;
  ftp.OnClose = [&](TBaseSocket&) { ++closes; };
  ftp.Open();
  EXPECT_EQ(ErrorOf([&] { ftp.ChangeDir("pub"); }), "Server not responding");
  EXPECT_FALSE(ftp.Connected());
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(ErrorOf([&] { ftp.GetCurrentDir(); }), "Server not responding");
  EXPECT_TRUE(LockIsFree(ftp));
}

TEST_F(FTPControlTest, SilentServerGivesServerNotResponding) {
  server.SetHandler("PWD", [](FakeFtpSession&, const std::string&) {});
  ftp.Open();
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ErrorOf([&] { ftp.GetCurrentDir(); }), "Server not responding");
  EXPECT_LT(SecondsSince(start), 3.0);
  // The queue tells a silent server from a refusing one by this type.
  EXPECT_THROW(ftp.GetCurrentDir(), TNotResponding);
}

// A CR or LF in any argument would smuggle a second command, and any other
// control character has no place in a name: nothing of the operation
// reaches the wire.
TEST_F(FTPControlTest, ControlCharactersInArgumentsAreRefused) {
  const std::string lineBreak = "A name or password holds a line break (CR or LF) and was not sent";
  const std::string control =
      "A name or password holds a control character (below 32, or 127) and was not sent";
  struct Case {
    std::string Text, Message;
  };
  const std::vector<Case> bad = {
      {"evil\r\nDELE x", lineBreak}, {"evil\nDELE x", lineBreak},
      {"evil\r", lineBreak},         {std::string("inject-nul\0DELE victim-nul.txt", 30), control},
      {"esc\x1b[2J", control},       {"bell\x07", control},
      {"del\x7f", control},          {"tab\there", control},
      {"unit\x1fsep", control},
  };
  for (const Case& c : bad) {
    SCOPED_TRACE(testing::PrintToString(c.Text));
    TFTPSocket client;
    Configure(client, server.Port());
    client.Login.User = c.Text;
    EXPECT_EQ(ErrorOf([&] { client.Open(); }), c.Message);
    client.Login.User = "anonymous";
    client.Login.Password = c.Text;
    EXPECT_EQ(ErrorOf([&] { client.Open(); }), c.Message);
    EXPECT_FALSE(client.HasSocket());
  }
  EXPECT_EQ(server.Connections(), 0);

  ftp.Open();
  std::size_t sent = server.Commands().size();
  for (const Case& c : bad) {
    SCOPED_TRACE(testing::PrintToString(c.Text));
    EXPECT_EQ(ErrorOf([&] { ftp.ChangeDir(c.Text); }), c.Message);
    EXPECT_EQ(ErrorOf([&] {
                ftp.RetrieveFile({c.Text, "/nonexistent-dir/never-created"});
              }),
              c.Message);
    EXPECT_EQ(ErrorOf([&] { ftp.StoreFile({c.Text, "/nonexistent-file"}); }), c.Message);
  }
  EXPECT_TRUE(LockIsFree(ftp));
  EXPECT_EQ(server.Commands().size(), sent);
  EXPECT_EQ(ftp.GetCurrentDir(), "/"); // still in step
  // Bytes of 128 and above are text (UTF-8 names), not control characters.
  server.AddDir("/caf\xc3\xa9");
  EXPECT_EQ(ErrorOf([&] { ftp.ChangeDir("caf\xc3\xa9"); }), "(no error)");
}

// A server that ended an idle session with a reply: that reply is the error
// of the next command, and the connection is closed at once.
TEST_F(FTPControlTest, ServerThatHungUpWhileIdleGivesItsLastReply) {
  for (bool saysWhy : {true, false}) {
    SCOPED_TRACE(saysWhy ? "with a parting reply" : "without a word");
    FakeFtpServer idle;
    idle.SetHandler("PASS", [saysWhy](FakeFtpSession& s, const std::string&) {
      s.Reply("230 Logged in");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (saysWhy)
        s.Reply("421 Timeout.");
      s.Hangup();
    });
    TFTPSocket client;
    Configure(client, idle.Port());
    int closes = 0;
    client.OnClose = [&](TBaseSocket&) { ++closes; };
    client.Open();
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ErrorOf([&] { client.ChangeDir("pub"); }),
              saysWhy ? "421 Timeout." : "Server not responding");
    EXPECT_LT(SecondsSince(start), 0.5);
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(idle.Commands().size(), 3u); // nothing after the log-in
  }
}

// A reply of continuation lines without end, at full speed: cut off after
// 1 MiB instead of read for as long as the reply time allows.
TEST_F(FTPControlTest, FloodingReplyIsCutOffAtOneMiB) {
  const std::string flood = "220-" + std::string(1000, 'x') + "\r\n";
  auto flooder = [&flood](PeerConnection& c, bool greetFirst) {
    if (greetFirst) {
      c.Send("220 ready\r\n");
      c.ReadLine(); // FEAT
      c.Send("502 not implemented\r\n");
      c.ReadLine(); // user
      c.Send("331 password\r\n");
      c.ReadLine(); // pass
      c.Send("230 in\r\n");
      c.ReadLine(); // pwd
    }
    std::string burst;
    for (int i = 0; i < 64; ++i)
      burst += flood;
    for (int i = 0; i < 20000 && !ClientGone(c); ++i)
      c.Send(burst);
  };
  const std::string message = "The server's reply is longer than 1 MiB; the connection was closed";
  for (bool greetFirst : {false, true}) {
    SCOPED_TRACE(greetFirst ? "reply to pwd" : "greeting");
    LoopbackPeer peer([&](PeerConnection& c) { flooder(c, greetFirst); });
    TFTPSocket client;
    Configure(client, peer.Port());
    client.ResponseTimeout = 5; // the whole reply may take three times that
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ErrorOf([&] {
                client.Open();
                client.GetCurrentDir();
              }),
              message);
    EXPECT_LT(SecondsSince(start), 3.0);
    EXPECT_FALSE(client.Connected());
  }
}

} // namespace
