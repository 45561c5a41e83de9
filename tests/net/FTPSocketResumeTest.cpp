// Transfers that go on from where an earlier one ended: REST and RETR into
// the file that holds the beginning, REST and STOR (or APPE) onto the
// server's file, against pyftpdlib and vsftpd; a fake server for a data
// connection reset half way and for a server that refuses REST.
#include "FTPSocketTestSupport.h"

#include "CutRetrieval.h"
#include "ExternalServer.h"
#include "FakeFtpServer.h"
#include "NetLogRecorder.h"
#include "TempDir.h"
#include "VsftpdServer.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

namespace {

const std::string Contents = PatternBytes(300 * 1024 + 17);

// The offsets worth trying: none, one byte, the middle, one byte short, all of it.
std::vector<uint64_t> Offsets() {
  const uint64_t size = Contents.size();
  return {0, 1, size / 2, size - 1, size};
}

// Each offset: the local file holds that many first bytes (and some junk
// after them, which is not the server's), the download goes on from there.
void ExpectDownloadsResume(TFTPSocket& ftp, const std::string& remote, TempDir& local) {
  for (uint64_t offset : Offsets()) {
    SCOPED_TRACE("offset " + std::to_string(offset));
    const std::string target = local.File("resumed.bin");
    WriteWholeFile(target, Contents.substr(0, offset) + (offset ? "junk" : ""));
    ftp.RetrieveFile({remote, target, offset, Contents.size()});
    EXPECT_EQ(ftp.StartedAt(), offset);
    EXPECT_EQ(ftp.BytesTransferred(), Contents.size() - offset);
    EXPECT_TRUE(ReadWholeFile(target) == Contents);
  }
}

// pyftpdlib serving file.bin to the anonymous login of `ftp`.
class FTPSocketPyftpdlibResumeTest : public testing::Test {
protected:
  void SetUp() override {
    WriteWholeFile(root.File("file.bin"), Contents);
    server = StartFtpServer(root.Path());
    ASSERT_TRUE(server->Running());
    LogInTo(ftp, server->Port());
  }

  TempDir root, local;
  std::unique_ptr<ExternalServer> server;
  TFTPSocket ftp;
};

TEST_F(FTPSocketPyftpdlibResumeTest, DownloadsGoOnFromEachOffsetOnPyftpdlibAndVsftpd) {
  ExpectDownloadsResume(ftp, "file.bin", local);
  ftp.Close();

  VsftpdServer vsftpd({.Tls = false});
  SKIP_WITHOUT_VSFTPD(vsftpd);
  WriteWholeFile(vsftpd.AnonDir() + "/file.bin", Contents);
  TFTPSocket other;
  LogInTo(other, vsftpd.Port());
  ExpectDownloadsResume(other, "file.bin", local);
  other.Close();
}

TEST_F(FTPSocketPyftpdlibResumeTest, AStoppedDownloadKeepsItsBlocksAndTheNextTryGoesOn) {
  const std::string target = local.File("file.bin.part");
  for (bool zeroCopy : {true, false}) {
    SCOPED_TRACE(zeroCopy ? "zero-copy" : "buffered");
    ftp.ZeroCopy = zeroCopy;
    int blocks = 0;
    TTransferRequest first{"file.bin", target, 0, Contents.size(),
                           [&](TFTPSocket& sender, uint32_t) {
                             if (++blocks == 5)
                               sender.Aborted = true;
                           }};
    first.KeepPartial = true;
    try {
      ftp.RetrieveFile(first);
    } catch (const Exception&) {
      // The server's word after the stop may be an error; the blocks stay.
    }
    const uint64_t kept = std::filesystem::file_size(target);
    ASSERT_GT(kept, 0u);
    ASSERT_LT(kept, Contents.size());
    EXPECT_TRUE(ReadWholeFile(target) == Contents.substr(0, kept));
    if (!ftp.Connected())
      ftp.Open();
    ftp.RetrieveFile({"file.bin", target, kept, Contents.size()});
    EXPECT_TRUE(ReadWholeFile(target) == Contents);
  }
  ftp.Close();
}

// A fake that takes REST, and cuts the first download's data connection
// with a reset half way.
TEST(FTPSocketResumeTest, ADownloadResetHalfWayGoesOnFromWhatCame) {
  FakeFtpServer server;
  CutRetrieval retrieval(server, Contents, Contents.size() / 2, true);
  TempDir local;
  TFTPSocket ftp;
  LogInTo(ftp, server.Port());
  const std::string target = local.File("file.bin.part");
  TTransferRequest first{"file.bin", target, 0, Contents.size()};
  first.KeepPartial = true;
  EXPECT_THROW(ftp.RetrieveFile(first), Exception);
  const uint64_t kept = std::filesystem::file_size(target);
  ASSERT_LE(kept, Contents.size() / 2);
  EXPECT_TRUE(ReadWholeFile(target) == Contents.substr(0, kept));
  if (!ftp.Connected())
    ftp.Open();
  ftp.RetrieveFile({"file.bin", target, kept, Contents.size()});
  EXPECT_TRUE(ReadWholeFile(target) == Contents);
  EXPECT_EQ(retrieval.Offsets(), (std::vector<uint64_t>{0, kept}));
}

TEST(FTPSocketResumeTest, AServerThatRefusesRestGetsTheWholeFileAgainAndTheLogSaysSo) {
  FakeFtpServer server;
  server.AddFile("/file.bin", Contents);
  server.SetReply("REST", {"502 Command not implemented"});
  TempDir local;
  TFTPSocket ftp;
  ftp.LogTag = "test";
  NetLogRecorder log;
  LogInTo(ftp, server.Port());
  const std::string target = local.File("file.bin");
  WriteWholeFile(target, Contents.substr(0, 1000));
  ftp.RetrieveFile({"file.bin", target, 1000, Contents.size()});
  EXPECT_EQ(ftp.StartedAt(), 0u);
  EXPECT_TRUE(ReadWholeFile(target) == Contents);
  const auto lines = log.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "test * The server refused REST 1000 (502 Command not implemented): the "
                      "transfer starts over from the beginning"),
            lines.end());
  ftp.Close();
}

// Uploads: the server's file holds the beginning; REST and STOR where FEAT
// lists REST STREAM, APPE where the server knows no FEAT.
TEST(FTPSocketResumeTest, UploadsGoOnFromTheServersSize) {
  TempDir root, home, local;
  const std::string password = "pw" + std::to_string(std::random_device()());
  const std::string source = local.File("source.bin");
  WriteWholeFile(source, Contents);
  for (bool features : {true, false}) {
    std::vector<std::string> options{"--user", "tester", "--password",
                                     password, "--home", home.Path()};
    if (!features)
      options.insert(options.end(), {"--without", "FEAT"});
    auto server = StartFtpServer(root.Path(), options);
    ASSERT_TRUE(server->Running());
    TFTPSocket ftp;
    LogInTo(ftp, server->Port(), "tester", password);
    EXPECT_EQ(ftp.Features().RestStream(), features);
    for (uint64_t offset : Offsets()) {
      SCOPED_TRACE((features ? "REST and STOR, offset " : "APPE, offset ") +
                   std::to_string(offset));
      WriteWholeFile(home.File("up.bin"), Contents.substr(0, offset));
      EXPECT_EQ(ftp.RemoteFileSize("up.bin"), std::optional<uint64_t>(offset));
      ftp.StoreFile({"up.bin", source, offset});
      EXPECT_EQ(ftp.BytesTransferred(), Contents.size() - offset);
      EXPECT_TRUE(ReadWholeFile(home.File("up.bin")) == Contents);
    }
    EXPECT_EQ(ftp.RemoteFileSize("missing.bin"), std::nullopt);
    ftp.Close();
  }
}

} // namespace
