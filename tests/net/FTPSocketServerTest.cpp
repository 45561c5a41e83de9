// TFTPSocket against a real FTP server (Debian's pyftpdlib) on 127.0.0.1 and
// on ::1, in passive and in active mode: anonymous read-only root, a user
// with a writable home.
#include "FTPSocketTestSupport.h"

#include "ExternalServer.h"
#include "LoopbackPeer.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <random>

namespace {

// Runs one set of client tests four times, over IPv4 and IPv6 and with passive and active data
// connections, and compares what arrives on either side with files on disk. The suite first builds
// a shared directory tree and password; SetUp then picks or starts the server for the address and
// fills in an anonymous login without connecting. Each test opens the connection itself, directly
// or through LoginAsUser, and TearDown closes it. Servers and the tree outlive single tests, while
// the client and its local directory are new for each one.
struct Mode {
  std::string Address;
  bool Passive;
};

class FTPServerTest : public ::testing::TestWithParam<Mode> {
protected:
  static void SetUpTestSuite() {
    root = std::make_unique<TempDir>();
    std::filesystem::create_directories(root->File("ftp/pub/my dir"));
    std::filesystem::create_directories(root->File("home"));
    // The odd 123 bytes leave a last block that is not full, so a transfer handling only whole
    // blocks would fail the comparison.
    big = PatternBytes(6 * 1024 * 1024 + 123);
    WriteWholeFile(root->File("ftp/pub/big.bin"), big);
    WriteWholeFile(root->File("ftp/pub/empty.txt"), "");
    WriteWholeFile(root->File("ftp/pub/my dir/inner file.txt"), "inside\n");
    // Must be set before ServerOn first runs, since the server receives the password as a start
    // option.
    password = "pw" + std::to_string(std::random_device()());
  }
  static void TearDownTestSuite() {
    // The servers go first because they serve directories below root.
    servers.clear();
    root.reset();
  }

  // One server per address, started by the first test that needs it.
  static ExternalServer& ServerOn(const std::string& address) {
    // Indexing inserts a null pointer for a new address, and the reference lets the assignment
    // below fill that entry. Passive and active tests of one address thus share a server.
    auto& server = servers[address];
    if (!server)
      server = StartFtpServer(
          root->File("ftp"),
          {"--user", "tester", "--password", password, "--home", root->File("home")}, address);
    return *server;
  }

  void SetUp() override {
    // The skip returns before a server is started on an address the machine lacks; TearDown still
    // runs afterwards.
    if (GetParam().Address == "::1" && !Ipv6LoopbackWorks())
      GTEST_SKIP() << "this machine has no IPv6 loopback";
    ExternalServer& server = ServerOn(GetParam().Address);
    ASSERT_TRUE(server.Running()) << "pyftpdlib did not start on " << GetParam().Address;
    ftp.Login.Host = GetParam().Address;
    ftp.Login.Port = static_cast<uint32_t>(server.Port());
    ftp.Login.Passive = GetParam().Passive;
    ftp.ResponseTimeout = 2;
    ftp.Login.User = "anonymous";
    ftp.Login.Password = "guest@example.com";
  }
  void TearDown() override { ftp.Close(); }

  // The login has to be replaced before Open, which sends it; SetUp has already filled in the
  // anonymous one.
  void LoginAsUser() {
    ftp.Login.User = "tester";
    ftp.Login.Password = password;
    ftp.Open();
  }

  std::vector<std::string> ListItems() {
    std::vector<std::string> items;
    ftp.OnListItem = [&](TFTPSocket&, const std::string& item) { items.push_back(item); };
    ftp.List();
    return items;
  }

  // Matches the end of a listing line, since the name follows the other columns. A line consisting
  // of the name alone does not count.
  static bool Lists(const std::vector<std::string>& items, const std::string& name) {
    return std::any_of(items.begin(), items.end(), [&](const std::string& item) {
      // The size check comes first because the unsigned subtraction after it would wrap for a line
      // shorter than the name.
      return item.size() > name.size() &&
             item.compare(item.size() - name.size(), name.size(), name) == 0;
    });
  }

  static inline std::unique_ptr<TempDir> root;
  static inline std::map<std::string, std::unique_ptr<ExternalServer>> servers;
  static inline std::string big;
  static inline std::string password;
  TFTPSocket ftp;
  TempDir local;
};

TEST_P(FTPServerTest, AnonymousBrowsing) {
  ftp.Open();
  EXPECT_EQ(ftp.GetCurrentDir(), "/");
  ftp.ChangeDir("pub");
  ftp.ChangeDir("my dir");
  EXPECT_EQ(ftp.GetCurrentDir(), "/pub/my dir");
  EXPECT_TRUE(Lists(ListItems(), "inner file.txt"));
  ftp.ChangeDir("/pub");
  auto items = ListItems();
  EXPECT_TRUE(Lists(items, "big.bin"));
  EXPECT_TRUE(Lists(items, "empty.txt"));
  EXPECT_TRUE(Lists(items, "my dir"));
  // A refused change must leave the session in its old directory, which the next check confirms.
  EXPECT_EQ(ErrorOf([&] { ftp.ChangeDir("no such dir"); }), "Could not change directory");
  EXPECT_EQ(ftp.GetCurrentDir(), "/pub");
}

TEST_P(FTPServerTest, WrongPasswordIsRefused) {
  ftp.Login.User = "tester";
  ftp.Login.Password = "not the password";
  EXPECT_EQ(ErrorOf([&] { ftp.Open(); }), "Could not login to FTP server");
}

TEST_P(FTPServerTest, DownloadsByteForByte) {
  ftp.Open();
  ftp.ChangeDir("/pub");
  // Sums the block sizes given to the callback, so a block left out or reported twice shows up
  // even when the file is right.
  uint64_t reported = 0;
  const TFTPOnBlockXFer onRecv = [&](TFTPSocket&, uint32_t size) { reported += size; };
  ftp.RetrieveFile({"big.bin", local.File("big.bin"), 0, 0, onRecv});
  EXPECT_TRUE(ReadWholeFile(local.File("big.bin")) == big);
  EXPECT_EQ(reported, big.size());
  ftp.RetrieveFile({"empty.txt", local.File("empty.txt"), 0, 0, onRecv});
  EXPECT_TRUE(std::filesystem::exists(local.File("empty.txt")));
  EXPECT_EQ(std::filesystem::file_size(local.File("empty.txt")), 0u);
  // Position 0 means the message begins with this text; the rest of the server's wording is left
  // open.
  EXPECT_EQ(ErrorOf([&] {
              ftp.RetrieveFile({"missing.bin", local.File("missing.bin"), 0, 0, onRecv});
            }).find("No such file"),
            0u);
  EXPECT_FALSE(std::filesystem::exists(local.File("missing.bin")));
}

TEST_P(FTPServerTest, UserUploadsAndDownloadsBack) {
  LoginAsUser();
  // The user's root is the home directory, so up.bin is later looked for in home/ on disk.
  EXPECT_EQ(ftp.GetCurrentDir(), "/");
  const std::string source = local.File("up.bin");
  const std::string contents = PatternBytes(5 * 1024 * 1024 + 7);
  WriteWholeFile(source, contents);
  uint64_t reported = 0;
  const TFTPOnBlockXFer onSend = [&](TFTPSocket&, uint32_t size) { reported += size; };
  ftp.StoreFile({"up.bin", source, 0, 0, onSend});
  EXPECT_EQ(reported, contents.size());
  EXPECT_TRUE(ReadWholeFile(root->File("home/up.bin")) == contents);

  const std::string empty = local.File("empty.bin");
  WriteWholeFile(empty, "");
  ftp.StoreFile({"empty.bin", empty, 0, 0, onSend});
  EXPECT_TRUE(std::filesystem::exists(root->File("home/empty.bin")));
  EXPECT_EQ(std::filesystem::file_size(root->File("home/empty.bin")), 0u);

  ftp.RetrieveFile({"up.bin", local.File("back.bin")});
  EXPECT_TRUE(ReadWholeFile(local.File("back.bin")) == contents);
}

TEST_P(FTPServerTest, AnonymousUploadIsRefusedAndLocalFileKept) {
  ftp.Open();
  const std::string source = local.File("x.txt");
  WriteWholeFile(source, "keep me");
  // Any error will do here, as the wording of the refusal is not what is tested.
  std::string message = ErrorOf([&] { ftp.StoreFile({"pub/x.txt", source}); });
  EXPECT_NE(message, "(no error)");
  EXPECT_FALSE(std::filesystem::exists(root->File("ftp/pub/x.txt")));
  EXPECT_EQ(ReadWholeFile(source), "keep me");
  EXPECT_EQ(ftp.GetCurrentDir(), "/"); // still in step
}

TEST_P(FTPServerTest, DownloadAbortedHalfWay) {
  ftp.Open();
  ftp.ChangeDir("/pub");
  // Counts blocks of 1024 bytes: 6291579 / 2 / 1024 gives 3072, so the stop comes after 3145728
  // bytes.
  const uint64_t half = big.size() / 2 / 1024;
  uint64_t events = 0;
  const TFTPOnBlockXFer onRecv = [&](TFTPSocket& sender, uint32_t) {
    // The flag is raised inside the callback of block 3072; the count checked below proves that no
    // further block is reported.
    if (++events == half)
      sender.Aborted = true;
  };
  const std::string target = local.File("half.bin");
  // A stop asked for by the caller is not an error: RetrieveFile returns normally and leaves
  // Aborted set.
  EXPECT_EQ(ErrorOf([&] { ftp.RetrieveFile({"big.bin", target, 0, 0, onRecv}); }), "(no error)");
  EXPECT_EQ(events, half);
  EXPECT_TRUE(ftp.Aborted);
  // Whatever the server's final word, a file left behind holds exactly the
  // reported blocks.
  if (std::filesystem::exists(target)) {
    EXPECT_TRUE(ReadWholeFile(target) == big.substr(0, half * 1024));
  }
  // With the cache emptied, the directory has to come from a fresh reply, which a leftover
  // transfer reply would spoil.
  ftp.DirCache.clear();
  EXPECT_EQ(ftp.GetCurrentDir(), "/pub"); // the connection is in step
  // Aborted is still true from the stop, so this also shows that a new transfer starts regardless
  // and replaces the partial file.
  ftp.RetrieveFile({"big.bin", target});
  EXPECT_TRUE(ReadWholeFile(target) == big);
}

INSTANTIATE_TEST_SUITE_P(Modes, FTPServerTest,
                         ::testing::Values(Mode{"127.0.0.1", true}, Mode{"::1", true},
                                           Mode{"127.0.0.1", false}, Mode{"::1", false}),
                         [](const auto& info) {
                           // Gives names such as PassiveIPv6. Test names may hold only letters,
                           // digits and underscores, so the address itself cannot be used.
                           return std::string(info.param.Passive ? "Passive" : "Active") +
                                  (info.param.Address == "::1" ? "IPv6" : "IPv4");
                         });

} // namespace
