// The walk of a folder tree for a delete, and the rules of its mode texts.
#include "net/RemoteTree.h"
#include "ErrorOf.h"
#include "FakeFtpServer.h"
#include "net/FTPSocket.h"
#include "net/ListingParser.h"
#include "net/UnixMode.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Gives each test its own fake server on the local machine and a client set up for it. Members are
// destroyed in reverse order, so ftp goes before the server it talks to.
class RemoteTreeTest : public ::testing::Test {
protected:
  // The connection is not opened here, so that a test can first install its handlers, folders and
  // listings.
  void SetUp() override {
    ftp.Login.Host = "127.0.0.1";
    ftp.Login.Port = static_cast<uint32_t>(server.Port());
    ftp.ResponseTimeout = 2;
    ftp.Login.User = "anonymous";
    ftp.Login.Password = "guest@example.com";
  }
  void TearDown() override { ftp.Close(); }

  FakeFtpServer server;
  TFTPSocket ftp;
};

TEST_F(RemoteTreeTest, AServerWhoseFoldersLoopStopsTheWalkAtTheDepthLimit) {
  int listings = 0;
  // Every folder may be entered, and each holds one more.
  server.SetHandler("CWD",
                    [](FakeFtpSession& session, const std::string&) { session.Reply("250 ok"); });
  server.SetHandler("LIST", [&](FakeFtpSession& session, const std::string&) {
    ++listings;
    session.Reply("150 Here it comes");
    auto data = session.ConnectData();
    // "again" leads one level deeper each time, while the link "up" must not be entered: following
    // it would add listings and break the count below.
    FakeFtpSession::SendData(*data, "drwxr-xr-x 2 a a 512 Jan 5 12:00 again\r\n"
                                    "lrwxrwxrwx 1 a a 1 Jan 5 12:00 up -> ..\r\n");
    data->Close();
    session.Reply("226 Done");
  });
  ftp.Open();
  const std::string error = ErrorOf([&] { WalkRemoteTree(ftp, "/loop"); });
  // Only the end of the message is compared. 61 is the length of the expected text and has to
  // change along with it.
  EXPECT_EQ(error.substr(error.size() - 61),
            "(more than 64 folders deep, not entered); nothing was deleted");
  // The starting folder is listed too, before any level is counted: with the limit of 64 from the
  // message that makes 65 listings.
  EXPECT_EQ(listings, TTreeWalk::MaxDepth + 1);
  const std::vector<std::string> sent = server.Commands();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), "DELE up"), 0) << "nothing deleted";
}

TEST_F(RemoteTreeTest, LinksAreDeletedAsThemselvesAndUnsendableNamesStopTheWalk) {
  server.AddDir("/t/sub");
  server.AddDir("/bad");
  server.SetListing("/t", "drwxr-xr-x 2 a a 512 Jan 5 12:00 sub\r\n"
                          "lrwxrwxrwx 1 a a 1 Jan 5 12:00 link -> /etc\r\n"
                          "-rw-r--r-- 1 a a 5 Jan 5 12:00 f.txt\r\n");
  server.SetListing("/t/sub", "-rw-r--r-- 1 a a 5 Jan 5 12:00 g.txt\r\n");
  // A hex escape takes all the hex digits that follow, and y is not one, so the name is x, the
  // byte 1 and y.
  server.SetListing("/bad", std::string("-rw-r--r-- 1 a a 5 Jan 5 12:00 x\x01y\r\n"));
  ftp.Open();
  TRemoteTree tree = WalkRemoteTree(ftp, "/t");
  // Files come in the order of the walk: sub is listed first, so its g.txt comes before the link
  // and f.txt. The link is under Files by its own path, and its target /etc appears nowhere.
  EXPECT_EQ(tree.Files, (std::vector<std::string>{"/t/sub/g.txt", "/t/link", "/t/f.txt"}));
  // The inner folder comes first, because a server normally removes a folder only when it is
  // empty.
  EXPECT_EQ(tree.Folders, (std::vector<std::string>{"/t/sub", "/t"}));
  EXPECT_EQ(ErrorOf([&] { WalkRemoteTree(ftp, "/bad"); }),
            "'/bad/x\x01y' cannot be deleted (the name holds a control character); nothing was "
            "deleted");
}

TEST(UnixModeTest, TheNineBitsOfAListedMode) {
  // A lower-case s or t includes the execute bit and a capital S or T does not, so "-rwsr-sr-t" is
  // 0755 and "-rwSr-Sr-T" is 0644. Texts of 8 or 11 characters, or with a letter out of place,
  // give no bits.
  const struct {
    const char* Mode;
    int Bits; // -1: none
  } cases[] = {
      {"drwxr-xr-x", 0755}, {"-rw-r--r--", 0644},
      {"-rwsr-sr-t", 0755}, {"-rwSr-Sr-T", 0644},
      {"----------", 0},    {"lrwxrwxrwx", 0777},
      {"-rw-r--r", -1},     {"-rw-r--r-x+", -1},
      {"-rwxq-xr-x", -1},   {"", -1},
  };
  for (const auto& c : cases) {
    std::optional<unsigned> bits = PermissionBits(c.Mode);
    // No bits at all and a mode of 0 must stay distinct, as "----------" is a valid mode; hence -1
    // for none.
    EXPECT_EQ(bits ? static_cast<int>(*bits) : -1, c.Bits) << c.Mode;
  }
  EXPECT_EQ(OctalText(0750), "750");
  // Short values are filled up with zeros to three digits.
  EXPECT_EQ(OctalText(05), "005");
  EXPECT_EQ(ParseOctal("750"), 0750u);
  EXPECT_EQ(ParseOctal("8"), std::nullopt);
  // 7777 needs twelve bits, more than the nine of a permission mode, and is refused rather than
  // cut down.
  EXPECT_EQ(ParseOctal("7777"), std::nullopt);
  EXPECT_EQ(ParseOctal(""), std::nullopt);
}

// A DOS row carries no mode, so the text stays empty while the row itself is still parsed.
TEST(UnixModeTest, TheListingKeepsTheModeTextOfUnixRowsOnly) {
  const struct {
    const char* Line;
    const char* Mode;
  } cases[] = {
      {"drwxr-xr-x 2 ftp ftp 512 Jan 5 12:00 pub", "drwxr-xr-x"},
      {"-rw-r----- 1 ftp ftp 10 Jan 5 12:00 a.txt", "-rw-r-----"},
      {"12-31-20  10:00PM       <DIR>          pub", ""},
      {"12-31-20  10:00PM                 1234 a.txt", ""},
  };
  for (const auto& c : cases) {
    TFileItem item;
    ASSERT_TRUE(ParseListingLine(c.Line, item)) << c.Line;
    EXPECT_EQ(item.Mode, c.Mode) << c.Line;
  }
}

} // namespace
