// FEAT once per login, MLSD where offered, and the fall-back to LIST for a
// server that offers MLSD and sends nothing usable: real servers (pyftpdlib
// has MLSD, vsftpd has not), a fake for the broken MLSD.
#include "net/FTPSocket.h"
#include "net/MlsdParser.h"

#include "FTPSocketTestSupport.h"

#include "ExternalServer.h"
#include "FakeFtpServer.h"
#include "NetLogRecorder.h"
#include "TempDir.h"
#include "VsftpdServer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <utime.h>

namespace {

// Runs one listing and returns its rows by name. Lines that ParseListedLine turns down are
// dropped, and of two rows with the same name the later one stays.
std::map<std::string, TFileItem> ListedItems(TFTPSocket& ftp) {
  std::map<std::string, TFileItem> items;
  ftp.OnListItem = [&](TFTPSocket& socket, const std::string& line) {
    TFileItem item;
    // The row format is asked of the socket for each line, since the same call may be answered by
    // MLSD or by LIST and the two need different parsing.
    if (ParseListedLine(line, socket.ListedByMlsd(), item))
      items[item.Name] = item;
  };
  ftp.List();
  return items;
}

// The commands `log` saw go out under `tag`.
std::vector<std::string> Sent(const NetLogRecorder& log, const std::string& tag) {
  // Keeps only what was sent, in order: with the tag "again", the line "again > MLSD" loses 5 + 3
  // characters and leaves "MLSD". Lines of other tags or without " > " after the tag are skipped,
  // so each connection needs its own LogTag.
  std::vector<std::string> sent;
  for (const std::string& line : log.Lines())
    if (line.starts_with(tag + " > "))
      sent.push_back(line.substr(tag.size() + 3));
  return sent;
}

// pyftpdlib lists UNIX.mode as off by default: "OPTS MLST" turns it on once
// per connection, before the first MLSD, so the rows have their mode.
TEST(FTPSocketFeaturesTest, APyftpdlibListingComesByMlsdWithExactTimesAndModes) {
  TempDir root;
  WriteWholeFile(root.File("a file.txt"), "12345");
  // 0640 is what must come back as "-rw-r-----" in the listing below.
  ASSERT_EQ(chmod(root.File("a file.txt").c_str(), 0640), 0);
  // The first number is the access time and the second the modification time. They differ so that
  // a listing that reported the wrong one would fail.
  utimbuf times{1000000000, 1234567890};
  ASSERT_EQ(utime(root.File("a file.txt").c_str(), &times), 0);
  auto server = StartFtpServer(root.Path());
  ASSERT_TRUE(server->Running());
  NetLogRecorder log;
  // Shared by both connections: it carries what FEAT told the first one over to the second. It is
  // declared before the sockets that point to it, so it outlives them.
  TServerHints hints;
  TFTPSocket ftp;
  ftp.LogTag = "first";
  ftp.Hints = &hints;
  LogInTo(ftp, server->Port());
  EXPECT_TRUE(ftp.Features().Mlsd());
  EXPECT_TRUE(ftp.Features().Has("MDTM"));
  // Two listings on one connection, so that the counts at the end can show two MLSD but a single
  // OPTS MLST.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto items = ListedItems(ftp);
    EXPECT_TRUE(ftp.ListedByMlsd());
    ASSERT_EQ(items.count("a file.txt"), 1u);
    EXPECT_EQ(items["a file.txt"].Size, 5u);
    EXPECT_EQ(items["a file.txt"].Modified, std::optional<int64_t>(1234567890));
    EXPECT_EQ(items["a file.txt"].Mode, "-rw-r-----");
  }
  ftp.Close();
  // A second connection of the login knows the features without asking; the
  // facts are chosen again (they hold for one session), and only where it lists.
  TFTPSocket again;
  again.LogTag = "again";
  again.Hints = &hints;
  LogInTo(again, server->Port());
  EXPECT_TRUE(again.Features().Mlsd());
  const std::string file = root.File("a file.txt");
  // A transfer alone must not choose the facts, which is why the count of OPTS MLST is still 0
  // after it and becomes 1 only with the listing that follows.
  again.RetrieveFile({"a file.txt", file + ".copy"});
  EXPECT_EQ(ReadWholeFile(file + ".copy"), "12345");
  auto sent = Sent(log, "again");
  // Stops the test before the iterators below would run past the end of a shorter log.
  ASSERT_GE(sent.size(), 3u);
  // No FEAT comes before the user command here, unlike on the first connection, because the
  // features came from the shared hints. The log shows the password masked.
  EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 3),
            (std::vector<std::string>{"user anonymous", "pass ****", "OPTS UTF8 ON"}));
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "OPTS MLST type;size;modify;UNIX.mode;"), 0);
  EXPECT_EQ(ListedItems(again)["a file.txt"].Mode, "-rw-r-----");
  // Sent returns a copy of the commands so far, so it has to be called again to see those of the
  // listing.
  sent = Sent(log, "again");
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "OPTS MLST type;size;modify;UNIX.mode;"), 1);
  again.Close();
  sent = Sent(log, "first");
  ASSERT_GE(sent.size(), 5u);
  EXPECT_EQ(std::vector<std::string>(sent.begin(), sent.begin() + 5),
            (std::vector<std::string>{"FEAT", "user anonymous", "pass ****", "OPTS UTF8 ON",
                                      "OPTS MLST type;size;modify;UNIX.mode;"}));
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "OPTS MLST type;size;modify;UNIX.mode;"), 1);
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "MLSD"), 2);
}

// An empty MLSD is checked with LIST (a server may offer MLSD and send
// nothing), but not once MLSD has sent rows in the session.
TEST(FTPSocketFeaturesTest, AnEmptyFolderCostsOneListingOnceMlsdHasListedRows) {
  TempDir root;
  WriteWholeFile(root.File("a.txt"), "a");
  std::filesystem::create_directory(root.File("empty"));
  auto server = StartFtpServer(root.Path());
  ASSERT_TRUE(server->Running());
  NetLogRecorder log;
  // Reduces the log to the listing commands, so that the order of MLSD and LIST can be compared
  // without the log-in and the changes of folder.
  auto listings = [&](const std::string& tag) {
    std::vector<std::string> sent;
    for (const std::string& command : Sent(log, tag))
      if (command == "MLSD" || command == "LIST")
        sent.push_back(command);
    return sent;
  };
  TFTPSocket ftp;
  ftp.LogTag = "rows first";
  LogInTo(ftp, server->Port());
  // This listing must come first: its row shows that MLSD works, so the empty answer in the next
  // folder is believed without a LIST.
  EXPECT_EQ(ListedItems(ftp).count("a.txt"), 1u);
  ftp.ChangeDir("empty");
  EXPECT_TRUE(ListedItems(ftp).empty());
  EXPECT_TRUE(ftp.ListedByMlsd());
  EXPECT_EQ(listings("rows first"), (std::vector<std::string>{"MLSD", "MLSD"}));
  ftp.Close();

  TFTPSocket fresh;
  fresh.LogTag = "empty first";
  LogInTo(fresh, server->Port());
  // The other order: MLSD has shown no rows yet, so its empty answer is checked with LIST. That is
  // empty too, which says nothing against MLSD, and the next folder is listed by MLSD again.
  fresh.ChangeDir("empty");
  EXPECT_TRUE(ListedItems(fresh).empty());
  fresh.ChangeDir("/");
  EXPECT_EQ(ListedItems(fresh).count("a.txt"), 1u);
  EXPECT_TRUE(fresh.ListedByMlsd()) << "an empty folder is no sign of a broken MLSD";
  EXPECT_EQ(listings("empty first"), (std::vector<std::string>{"MLSD", "LIST", "MLSD"}));
  fresh.Close();
}

TEST(FTPSocketFeaturesTest, VsftpdListsByList) {
  VsftpdServer server({.Tls = false});
  SKIP_WITHOUT_VSFTPD(server);
  WriteWholeFile(server.AnonDir() + "/b.txt", "abc");
  TFTPSocket ftp;
  LogInTo(ftp, server.Port());
  // The list of features is not empty, so the missing MLSD below is the server's own answer to
  // FEAT and not the result of a failed FEAT.
  EXPECT_FALSE(ftp.Features().Empty());
  EXPECT_FALSE(ftp.Features().Mlsd());
  auto items = ListedItems(ftp);
  EXPECT_FALSE(ftp.ListedByMlsd());
  ASSERT_EQ(items.count("b.txt"), 1u);
  EXPECT_EQ(items["b.txt"].Size, 3u);
  ftp.Close();
}

struct BrokenMlsd {
  // Becomes the last part of the test's name, so it must be unique among the cases and hold only
  // letters, digits or underscores.
  const char* Name;
  std::string Sent; // what MLSD sends on the data connection
};

class FTPSocketBrokenMlsdTest : public testing::TestWithParam<BrokenMlsd> {};

// The client must see from the data alone that MLSD is of no use, fetch the same folder with LIST,
// and not try MLSD again on this connection.
TEST_P(FTPSocketBrokenMlsdTest, FallsBackToListForTheSession) {
  FakeFtpServer server;
  // The MLST line is what makes the client try MLSD at all, and the UTF8 line is why OPTS UTF8 ON
  // is among the commands expected below.
  server.SetReply("FEAT", {"211-Features:", " MLST type*;size*;modify*;", " UTF8", "211 End"});
  server.AddFile("/a.txt", "abc");
  const std::string sent = GetParam().Sent;
  // Both replies report success, so no reply code gives the fault away; only the rows on the data
  // connection do.
  server.SetHandler("MLSD", [sent](FakeFtpSession& session, const std::string&) {
    session.Reply("150 Here it comes");
    auto data = session.ConnectData();
    FakeFtpSession::SendData(*data, sent);
    data->Close();
    session.Reply("226 Done");
  });
  TServerHints hints;
  TFTPSocket ftp;
  ftp.Hints = &hints;
  LogInTo(ftp, server.Port());
  // The first round costs MLSD and then LIST, the second only LIST, which gives the three listing
  // commands expected below.
  for (int round = 0; round < 2; ++round) {
    auto items = ListedItems(ftp);
    ASSERT_EQ(items.count("a.txt"), 1u) << "round " << round;
    EXPECT_EQ(items.size(), 1u);
    EXPECT_EQ(items["a.txt"].Size, 3u);
  }
  ftp.Close();
  std::vector<std::string> listings;
  for (const std::string& command : server.Commands())
    if (command == "MLSD" || command == "LIST" || command == "OPTS UTF8 ON")
      listings.push_back(command);
  EXPECT_EQ(listings, (std::vector<std::string>{"OPTS UTF8 ON", "MLSD", "LIST", "LIST"}));
  // The finding is also kept in the hints under the key of the login, outside the socket that made
  // it.
  EXPECT_TRUE(hints.MlsdUnusable(TServerHints::KeyOf(ftp.Login)));
}

// The last case sends a good LIST row for the very file the server holds, yet it is no MLSD row,
// so LIST is still expected after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, FTPSocketBrokenMlsdTest,
    testing::Values(BrokenMlsd{"Nothing", ""}, BrokenMlsd{"Garbage", "\x01\x02garbage\r\nmore\r\n"},
                    BrokenMlsd{"ListLines", "-rw-r--r-- 1 ftp ftp 3 Jan 5 12:00 a.txt\r\n"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Two more ways to LIST: a server that offers MLSD but refuses the command with a 500, and one
// that refuses FEAT itself, which leaves the features empty without failing the log-in.
TEST(FTPSocketFeaturesTest, ARefusedMlsdFallsBackAndAServerWithoutFeatListsByList) {
  FakeFtpServer server;
  server.AddFile("/a.txt", "abc");
  server.SetReply("FEAT", {"211-Features:", " MLST type*;", "211 End"});
  server.SetReply("MLSD", {"500 Unknown command"});
  TFTPSocket ftp;
  LogInTo(ftp, server.Port());
  EXPECT_EQ(ListedItems(ftp).count("a.txt"), 1u);
  ftp.Close();

  FakeFtpServer plain;
  plain.AddFile("/a.txt", "abc");
  plain.SetReply("FEAT", {"502 Command not implemented"});
  TFTPSocket other;
  LogInTo(other, plain.Port());
  EXPECT_TRUE(other.Features().Empty());
  EXPECT_EQ(ListedItems(other).count("a.txt"), 1u);
  other.Close();
}

} // namespace
