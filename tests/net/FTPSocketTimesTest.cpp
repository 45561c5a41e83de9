// Files' times: read with MDTM (pyftpdlib, vsftpd), set with MFMT
// (pyftpdlib), and given to a local file.
#include "net/FTPSocket.h"
#include "net/FileTimes.h"
#include "net/MlsdParser.h"

#include "FTPSocketTestSupport.h"

#include "ExternalServer.h"
#include "TempDir.h"
#include "VsftpdServer.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <random>
#include <sys/stat.h>
#include <utime.h>

namespace {

// The zeroed struct makes a failed stat return 0 after recording the failure. ASSERT_EQ can't be
// used here, as it needs a function returning void.
int64_t ModTimeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return static_cast<int64_t>(st.st_mtime);
}

// Sets access and modification time alike, in whole seconds. A failed ASSERT_EQ leaves only this
// helper; the calling test runs on.
void SetTime(const std::string& path, int64_t seconds) {
  utimbuf times{static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
  ASSERT_EQ(utime(path.c_str(), &times), 0);
}

TEST(FTPSocketTimesTest, PyftpdlibTellsAndTakesATime) {
  TempDir root, home;
  const std::string password = "pw" + std::to_string(std::random_device()());
  auto server = StartFtpServer(root.Path(),
                               {"--user", "tester", "--password", password, "--home", home.Path()});
  ASSERT_TRUE(server->Running());
  WriteWholeFile(home.File("a.txt"), "abc");
  // Must follow the write, which would itself set the time to now.
  SetTime(home.File("a.txt"), 1234567890);
  TFTPSocket ftp;
  LogInTo(ftp, server->Port(), "tester", password);
  EXPECT_TRUE(ftp.Features().Has("MFMT"));
  EXPECT_EQ(ftp.RemoteModTime("a.txt"), std::optional<int64_t>(1234567890));
  EXPECT_TRUE(ftp.SetRemoteModTime("a.txt", 1000000000));
  // Looks at the disk itself, so a client and server that merely agree with each other don't pass.
  EXPECT_EQ(ModTimeOf(home.File("a.txt")), 1000000000);
  EXPECT_EQ(ftp.RemoteModTime("a.txt"), std::optional<int64_t>(1000000000));
  // A missing file gives an empty result or false, not an exception.
  EXPECT_EQ(ftp.RemoteModTime("missing.txt"), std::nullopt);
  EXPECT_FALSE(ftp.SetRemoteModTime("missing.txt", 1000000000));
  ftp.Close();
}

TEST(FTPSocketTimesTest, VsftpdTellsATime) {
  VsftpdServer server({.Tls = false});
  SKIP_WITHOUT_VSFTPD(server);
  WriteWholeFile(server.AnonDir() + "/b.txt", "b");
  SetTime(server.AnonDir() + "/b.txt", 1500000000);
  TFTPSocket ftp;
  LogInTo(ftp, server.Port());
  EXPECT_TRUE(ftp.Features().Has("MDTM"));
  EXPECT_FALSE(ftp.Features().Has("MFMT"));
  EXPECT_EQ(ftp.RemoteModTime("b.txt"), std::optional<int64_t>(1500000000));
  ftp.Close();
}

TEST(FTPSocketTimesTest, ALocalFileTakesTheServersTime) {
  TempDir local;
  WriteWholeFile(local.File("c.txt"), "c");
  SetLocalModTime(local.File("c.txt"), 1234567890);
  EXPECT_EQ(ModTimeOf(local.File("c.txt")), 1234567890);
  // The folder "missing" was never made, so the time can't be set, and here that throws.
  EXPECT_THROW(SetLocalModTime(local.File("missing/c.txt"), 1), Exception);
}

TEST(FTPSocketTimesTest, FactTimesGoBothWays) {
  // The epoch, the leap day 2000-02-29 at midnight, an ordinary time, and the last second of 2099,
  // all UTC.
  for (int64_t seconds : {int64_t{0}, int64_t{951782400}, int64_t{1234567890}, int64_t{4102444799}})
    EXPECT_EQ(ParseFactTime(FormatFactTime(seconds)), std::optional<int64_t>(seconds)) << seconds;
  // The round trip alone would miss an offset shared by both functions; this pins the text to UTC,
  // 2009-02-13 23:31:30.
  EXPECT_EQ(FormatFactTime(1234567890), "20090213233130");
}

} // namespace
