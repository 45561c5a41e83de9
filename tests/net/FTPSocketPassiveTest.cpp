// Passive data connections and the address families against the scripted
// fake server: EPSV, the fall-back to PASV and to active mode, the address in
// a 227 reply, and every way a passive connection can fail.
#include "FTPSocketTestSupport.h"

#include "FakeFtpServer.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>

namespace {

void Configure(TFTPSocket& ftp, const FakeFtpServer& server, const std::string& address) {
  ftp.Login.Host = address;
  ftp.Login.Port = static_cast<uint32_t>(server.Port());
  ftp.ResponseTimeout = 1;
  ftp.Login.User = "anonymous";
  ftp.Login.Password = "guest@example.com";
}

// The command words after log-in (FEAT, user and pass): "EPSV", "PASV",
// "PORT", ..., upper case.
std::vector<std::string> WordsAfterLogin(const FakeFtpServer& server) {
  std::vector<std::string> words;
  auto all = server.Commands();
  EXPECT_EQ(all.at(0), "FEAT");
  for (std::size_t i = 3; i < all.size(); ++i) {
    std::string word = all[i].substr(0, all[i].find(' '));
    for (auto& c : word)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    words.push_back(word);
  }
  return words;
}

std::vector<std::string> List(TFTPSocket& ftp) {
  std::vector<std::string> items;
  // Setting the callback anew on each call makes the items land in this call's vector.
  ftp.OnListItem = [&](TFTPSocket&, const std::string& item) { items.push_back(item); };
  ftp.List();
  return items;
}

FakeFtpServer::Handler Reply(const std::string& line) {
  return [line](FakeFtpSession& s, const std::string&) { s.Reply(line); };
}

// The parameter is the loopback address, used both for the server to listen on and for the client
// to connect to.
class PassiveFamilyTest : public ::testing::TestWithParam<std::string> {
protected:
  void SetUp() override {
    // The check comes before the server is built, since it could not listen on an address the
    // machine lacks. A skip here also keeps the test body from running.
    if (GetParam() == "::1" && !Ipv6LoopbackWorks())
      GTEST_SKIP() << "this machine has no IPv6 loopback";
    server = std::make_unique<FakeFtpServer>(GetParam());
    Configure(ftp, *server, GetParam());
  }
  // Runs after a skipped SetUp too, when ftp was never opened.
  void TearDown() override { ftp.Close(); }

  std::unique_ptr<FakeFtpServer> server;
  TFTPSocket ftp;
  TempDir temp;
};

// The data connection stands before the next command goes out.
TEST_P(PassiveFamilyTest, ListDownloadUploadByteForByte) {
  std::vector<std::string> unconnected;
  auto connectedFirst = [&](const std::string& word) {
    return [&, word](FakeFtpSession& s, const std::string& argument) {
      if (!s.PassiveConnectionWaiting())
        unconnected.push_back(word);
      s.Server().RunDefault(s, word, argument);
    };
  };
  for (const char* word : {"LIST", "TYPE"})
    server->SetHandler(word, connectedFirst(word));
  const std::string contents = PatternBytes(3 * 1024 * 1024 + 5);
  server->AddFile("/pub/big.bin", contents);
  ftp.Open();
  ftp.ChangeDir("pub");
  auto items = List(ftp);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_NE(items[0].find("big.bin"), std::string::npos);
  ftp.RetrieveFile({"big.bin", temp.File("big.bin")});
  EXPECT_TRUE(ReadWholeFile(temp.File("big.bin")) == contents);
  const std::string upload = PatternBytes(2 * 1024 * 1024 + 9);
  WriteWholeFile(temp.File("up.bin"), upload);
  ftp.StoreFile({"up.bin", temp.File("up.bin")});
  EXPECT_TRUE(server->File("/pub/up.bin") == upload);
  // The transfer type is set once per session.
  EXPECT_EQ(WordsAfterLogin(*server), (std::vector<std::string>{"CWD", "EPSV", "LIST", "EPSV",
                                                                "TYPE", "RETR", "EPSV", "STOR"}));
  EXPECT_TRUE(unconnected.empty()) << unconnected.front();
  EXPECT_TRUE(LockIsFree(ftp));
}

// The user's choice of active mode: the port command on IPv4, EPRT on IPv6,
// and a refusal is final.
TEST_P(PassiveFamilyTest, ActiveModeAnnouncesInTheControlFamilyAndNeverFallsBack) {
  ftp.Login.Passive = false;
  ftp.Open();
  server->AddFile("/a.txt", "abc");
  ftp.RetrieveFile({"a.txt", temp.File("a.txt")});
  EXPECT_EQ(ReadWholeFile(temp.File("a.txt")), "abc");
  const std::string announce = server->Commands()[3]; // after FEAT, user and pass
  if (GetParam() == "::1")
    EXPECT_EQ(announce.substr(0, 9), "EPRT |2|:") << announce;
  else
    EXPECT_EQ(announce.substr(0, 14), "port 127,0,0,1") << announce;

  server->SetReply(GetParam() == "::1" ? "EPRT" : "PORT", {"500 Illegal PORT command."});
  EXPECT_EQ(ErrorOf([&] { List(ftp); }), "Server would not accept DTP port setting");
  EXPECT_EQ(WordsAfterLogin(*server).size(), 4u) << "no passive command after the refusal";
}

// The generator supplies the names because an address such as ::1 contains characters that a test
// name may not have.
INSTANTIATE_TEST_SUITE_P(Families, PassiveFamilyTest, ::testing::Values("127.0.0.1", "::1"),
                         [](const auto& info) { return info.param == "::1" ? "IPv6" : "IPv4"; });

// What a server that does not know EPSV (or PASV) gets, per address family;
// the connection remembers what worked, a new login asks again.
TEST(PassiveFallbackTest, FallsBackAndRemembersPerConnection) {
  // Here first holds the words of the first listing after log-in, and second those of another
  // listing on the same connection.
  struct Case {
    std::string address;
    std::vector<std::pair<std::string, std::string>> replies;
    std::vector<std::string> first, second;
  };
  // A 229 reply without a complete port field counts like an unknown command and leads on to PASV.
  // Where PASV is refused as well, the client ends in active mode, with PORT on IPv4 and EPRT on
  // IPv6.
  const std::vector<Case> cases = {
      {"127.0.0.1",
       {{"EPSV", "500 EPSV not understood"}},
       {"EPSV", "PASV", "LIST"},
       {"PASV", "LIST"}},
      {"127.0.0.1",
       {{"EPSV", "229 Entering Extended Passive Mode"}},
       {"EPSV", "PASV", "LIST"},
       {"PASV", "LIST"}},
      {"127.0.0.1", {{"EPSV", "229 Mode (|||12|"}}, {"EPSV", "PASV", "LIST"}, {"PASV", "LIST"}},
      {"127.0.0.1",
       {{"EPSV", "502 Command not implemented"}, {"PASV", "504 Not for you"}},
       {"EPSV", "PASV", "PORT", "LIST"},
       {"PORT", "LIST"}},
      {"::1",
       {{"EPSV", "500 Unknown command"}, {"PASV", "501 Syntax error"}},
       {"EPSV", "PASV", "EPRT", "LIST"},
       {"EPRT", "LIST"}},
  };
  for (const Case& c : cases) {
    // Passes over this case alone; GTEST_SKIP would end the whole test.
    if (c.address == "::1" && !Ipv6LoopbackWorks())
      continue;
    SCOPED_TRACE(c.replies.front().second);
    FakeFtpServer server(c.address);
    server.AddFile("/f.txt", "x");
    for (const auto& [word, line] : c.replies)
      server.SetReply(word, {line});
    TFTPSocket ftp;
    Configure(ftp, server, c.address);
    ftp.Open();
    EXPECT_EQ(List(ftp).size(), 1u);
    EXPECT_EQ(WordsAfterLogin(server), c.first);
    EXPECT_EQ(List(ftp).size(), 1u);
    auto words = WordsAfterLogin(server);
    // The log keeps growing, so the second listing is what follows the first. In the first case it
    // reads EPSV, PASV, LIST, PASV, LIST, and dropping three leaves PASV, LIST.
    EXPECT_EQ(std::vector<std::string>(words.begin() + c.first.size(), words.end()), c.second);
    ftp.Close();
    ftp.Open();
    List(ftp);
    // The new session should repeat the whole first sequence, so counting its length back from the
    // end of the log lands on its first command. Whatever was sent in between does not matter.
    EXPECT_EQ(server.Commands()[server.Commands().size() - c.first.size()].substr(0, 4), "EPSV");
    ftp.Close();
  }
}

// A firewall that drops the port EPSV names but passes PASV's: over IPv4 the
// same command goes on through PASV, which then serves the connection, and
// through the hints every later connection of that login; over IPv6, where
// PASV has no place, the failure stands.
TEST(PassiveFallbackTest, AnUnreachableEpsvPortFallsBackToPasvForTheLogin) {
  for (const std::string address : {"127.0.0.1", "::1"}) {
    if (address == "::1" && !Ipv6LoopbackWorks())
      continue;
    SCOPED_TRACE(address);
    const bool ipv4 = address == "127.0.0.1";
    const int closedPort = UnusedPort(address);
    FakeFtpServer server(address);
    server.AddFile("/f.txt", "data");
    server.SetReply(
        "EPSV", {"229 Entering Extended Passive Mode (|||" + std::to_string(closedPort) + "|)"});
    TServerHints hints;
    TempDir temp;
    auto connect = [&](const std::string& user) {
      auto ftp = std::make_unique<TFTPSocket>();
      Configure(*ftp, server, address);
      ftp->Login.User = user;
      ftp->Hints = &hints;
      ftp->Open();
      return ftp;
    };
    auto first = connect("anonymous");
    if (!ipv4) {
      EXPECT_EQ(ErrorOf([&] { List(*first); }),
                "Could not open the passive data connection to port " + std::to_string(closedPort) +
                    " of the server");
      EXPECT_EQ(WordsAfterLogin(server), std::vector<std::string>({"EPSV"}));
      EXPECT_FALSE(hints.EpsvUnusable(TServerHints::KeyOf(first->Login)));
      continue;
    }
    EXPECT_EQ(List(*first).size(), 1u);
    first->RetrieveFile({"f.txt", temp.File("f.txt")});
    EXPECT_EQ(ReadWholeFile(temp.File("f.txt")), "data");
    EXPECT_EQ(WordsAfterLogin(server),
              std::vector<std::string>({"EPSV", "PASV", "LIST", "PASV", "TYPE", "RETR"}));
    first->Close();

    // The connection's first passive command.
    auto firstPassive = [&](const std::string& user) {
      auto ftp = connect(user);
      EXPECT_EQ(List(*ftp).size(), 1u);
      ftp->Close();
      auto commands = server.Commands();
      auto login = std::find(commands.rbegin(), commands.rend(), "user " + user);
      auto passive = std::find_if(login.base(), commands.end(), [](const std::string& command) {
        return command.starts_with("EPSV") || command.starts_with("PASV");
      });
      return passive == commands.end() ? std::string() : passive->substr(0, 4);
    };
    EXPECT_EQ(firstPassive("anonymous"), "PASV") << "EPSV is not asked again";
    EXPECT_EQ(firstPassive("alice"), "EPSV") << "another login asks afresh";
  }
}

// A 227 reply naming another host, with a trap listening there on the same
// port: the client goes to the control connection's peer all the same.
TEST(PassiveAddressTest, TheAddressInA227ReplyIsIgnored) {
  FakeFtpServer server;
  server.AddFile("/f.txt", "from the server");
  int trap = -1;
  server.SetReply("EPSV", {"500 Unknown command"});
  server.SetHandler("PASV", [&](FakeFtpSession& s, const std::string&) {
    int port = s.OpenPassive();
    trap = ListenOn("127.0.0.2", port, 1);
    s.Reply("227 Entering Passive Mode (127,0,0,2," + std::to_string(port >> 8) + "," +
            std::to_string(port & 255) + ")");
  });
  TempDir temp;
  TFTPSocket ftp;
  Configure(ftp, server, "127.0.0.1");
  ftp.Open();
  ftp.RetrieveFile({"f.txt", temp.File("f.txt")});
  EXPECT_EQ(ReadWholeFile(temp.File("f.txt")), "from the server");
  ASSERT_NE(trap, -1) << "could not set the trap on 127.0.0.2";
  pollfd p{trap, POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 0), 0) << "the client connected to the address in the reply";
  close(trap);
  ftp.Close();
}

// Each failure ends within the time-outs with its message, the lock free, no
// local file from a download, the upload's file untouched, and the control
// connection still in step; a server that never answers the passive command
// leaves it in an unknown state, and it is closed.
TEST(PassiveFailureTest, EachFailureEndsCleanly) {
  const int refusedPort = UnusedPort();
  int parked = -1;
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, FakeFtpServer::Handler>> handlers;
    std::string message;
    bool closes = false;
  };
  const std::vector<Case> cases = {
      {"EPSV port 0",
       {{"EPSV", Reply("229 Entering Extended Passive Mode (|||0|)")}},
       "Server named no usable port for passive mode"},
      {"EPSV port beyond range",
       {{"EPSV", Reply("229 Entering Extended Passive Mode (|||70000|)")}},
       "Server named no usable port for passive mode"},
      {"PASV port 0",
       {{"EPSV", Reply("500 ?")}, {"PASV", Reply("227 Entering Passive Mode (127,0,0,1,0,0)")}},
       "Server named no usable port for passive mode"},
      {"PASV without numbers",
       {{"EPSV", Reply("500 ?")}, {"PASV", Reply("227 Entering Passive Mode")}},
       "Server named no usable port for passive mode"},
      {"PASV other success",
       {{"EPSV", Reply("502 ?")}, {"PASV", Reply("200 Fine")}},
       "Server named no usable port for passive mode"},
      {"EPSV refused",
       {{"EPSV", Reply("425 Cannot open passive connection")}},
       "Server refused passive mode"},
      {"PASV refused",
       {{"EPSV", Reply("500 ?")}, {"PASV", Reply("530 Not logged in")}},
       "Server refused passive mode"},
      {"every mode refused",
       {{"EPSV", Reply("500 ?")}, {"PASV", Reply("500 ?")}, {"PORT", Reply("500 Illegal PORT")}},
       "Server refused passive mode and the port command"},
      // After EPSV's port, PASV's is tried once.
      {"refused at both announced ports",
       {{"EPSV",
         Reply("229 Entering Extended Passive Mode (|||" + std::to_string(refusedPort) + "|)")},
        {"PASV", Reply("227 Entering Passive Mode (127,0,0,1," + std::to_string(refusedPort >> 8) +
                       "," + std::to_string(refusedPort & 255) + ")")}},
       "Could not open the passive data connection to port " + std::to_string(refusedPort) +
           " of the server"},
      {"never accepted, and no PASV",
       {{"EPSV",
         [&](FakeFtpSession& s, const std::string&) {
           // A full backlog: the connection is never completed.
           int port = s.OpenPassive(0);
           parked = ConnectTo(s.LocalAddress(), port);
           s.Reply("229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)");
         }},
        {"PASV", Reply("502 Command not implemented")}},
       "Could not open the passive data connection to port "},
      {"no reply",
       {{"EPSV", [](FakeFtpSession&, const std::string&) {}}},
       "Server not responding",
       true},
  };
  TempDir temp;
  const std::string upload = temp.File("upload.bin");
  WriteWholeFile(upload, "keep me");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFtpServer server;
    server.AddDir("/pub");
    server.AddFile("/remote.bin", "abc");
    for (const auto& [word, handler] : c.handlers)
      server.SetHandler(word, handler);
    TFTPSocket ftp;
    Configure(ftp, server, "127.0.0.1");
    ftp.Open();
    const std::string target = temp.File("download.bin");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ErrorOf([&] {
                ftp.RetrieveFile({"remote.bin", target});
              }).substr(0, c.message.size()),
              c.message);
    EXPECT_LT(SecondsSince(start), 2.5);
    EXPECT_FALSE(std::filesystem::exists(target));
    EXPECT_TRUE(LockIsFree(ftp));
    EXPECT_EQ(ftp.Connected(), !c.closes);
    if (!c.closes) {
      EXPECT_EQ(ErrorOf([&] {
                  ftp.StoreFile({"remote.bin", upload});
                }).substr(0, c.message.size()),
                c.message);
      EXPECT_EQ(ReadWholeFile(upload), "keep me");
      // In step: each reply answers its own command.
      EXPECT_EQ(ErrorOf([&] { ftp.ChangeDir("pub"); }), "(no error)");
      EXPECT_EQ(ftp.GetCurrentDir(), "/pub");
    }
    ftp.Close();
    if (parked != -1)
      close(parked);
    parked = -1;
  }
}

} // namespace
