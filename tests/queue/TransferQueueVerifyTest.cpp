// Finished downloads and uploads compared with the server's checksum: ProFTPD with
// mod_digest for real ones, a fake for a wrong or a malformed checksum, and servers that
// offer none (pyftpdlib, vsftpd), where nothing is compared and nothing said.
#include "ExternalServer.h"
#include "FakeFtpServer.h"
#include "NetLogRecorder.h"
#include "ProftpdServer.h"
#include "QueueTestSupport.h"
#include "TempDir.h"
#include "VsftpdServer.h"
#include "net/FileDigest.h"
#include "queue/TransferQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace {

using namespace std::chrono_literals;

const std::string Contents = Pattern(3 * 1024 * 1024 + 17);

std::unique_ptr<TTransferQueue> MakeQueue(bool verify = true) {
  auto queue = std::make_unique<TTransferQueue>(nullptr);
  queue->SetSlots(1);
  queue->SetResponseTimeout(5);
  queue->SetRetryDelay(20ms);
  queue->SetPolicy({.Verify = verify});
  return queue;
}

TQueueItem Job(TTransferKind kind, const std::string& remoteDir, const std::string& localName,
               const TFtpLogin& login) {
  return {.Kind = kind,
          .RemoteName = "file.bin",
          .RemoteDir = remoteDir,
          .LocalName = localName,
          .Size = Contents.size(),
          .Login = login};
}

// Runs the jobs to their end; the finished rows.
std::vector<TJobView> RunAll(TTransferQueue& queue, const std::vector<TQueueItem>& jobs) {
  queue.AddBatch(jobs);
  EXPECT_TRUE(WaitUntil([&] { return queue.Idle(); }, 60s));
  return queue.Finished();
}

std::string Sha256(const std::string& bytes) {
  TFileDigest digest(TServerChecksum::TAlgorithm::Sha256);
  digest.Add(bytes.data(), bytes.size());
  return digest.Hex();
}

TFtpLogin LoginTo(const ProftpdServer& server) {
  return {.Host = server.Host(),
          .Port = static_cast<uint32_t>(server.Port()),
          .User = ProftpdServer::User,
          .Password = ProftpdServer::Pass};
}

// "SHA-256 0-size hex file.bin", as HASH answers after its code.
std::string HashReply(const std::string& algorithm, const std::string& range,
                      const std::string& hex) {
  std::string reply = algorithm;
  reply += " ";
  reply += range;
  reply += " ";
  reply += hex;
  reply += " file.bin";
  return reply;
}

const std::string WholeRange = "0-" + std::to_string(Contents.size());

// The fake lists HASH and answers it with `reply` (after "213 "), a checksum the client
// is to compare with its own.
void OfferHash(FakeFtpServer& server, const std::function<std::string()>& reply) {
  server.SetReply("FEAT", {"211-Features:", " HASH SHA-256*", " SIZE", "211 End"});
  server.SetHandler("HASH", [reply](FakeFtpSession& session, const std::string&) {
    session.Reply("213 " + reply());
  });
}

// The fake's "/pub/file.bin" downloaded into `local`.
std::vector<TJobView> DownloadFromFake(FakeFtpServer& server, const TempDir& local,
                                       bool verify = true) {
  auto queue = MakeQueue(verify);
  return RunAll(*queue, {Job(TTransferKind::Download, "/pub", local.File("file.bin"),
                             Anonymous(server.Port()))});
}

// One job, done without a comparison, its file whole at `path`.
void ExpectDoneUnverified(const std::vector<TJobView>& finished, const std::string& path) {
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].State, TJobState::Done) << finished[0].Status;
  EXPECT_EQ(finished[0].VerifiedBy, "");
  EXPECT_TRUE(ReadWholeFile(path) == Contents);
}

int CountOf(const std::vector<std::string>& commands, const std::string& start) {
  return static_cast<int>(std::count_if(commands.begin(), commands.end(),
                                        [&](const auto& line) { return line.starts_with(start); }));
}

} // namespace

// A download, one that goes on from a ".part" holding the first half (hashed whole, its
// first part read from disk) and an upload, each compared by SHA-256.
TEST(TransferQueueVerifyTest, DownloadsAndUploadsAreVerifiedAgainstProftpd) {
  ProftpdServer server;
  SKIP_WITHOUT_PROFTPD(server);
  ProftpdServer::LogOnFailure serverLog(server);
  NetLogRecorder log;
  TempDir local;
  WriteWholeFile(server.Root() + "/file.bin", Contents);
  std::filesystem::create_directories(server.Root() + "/up");
  std::filesystem::create_directories(local.File("resumed"));
  WriteWholeFile(local.File("resumed/file.bin.part"), Contents.substr(0, Contents.size() / 2));
  WriteWholeFile(local.File("upload.bin"), Contents);
  const TFtpLogin login = LoginTo(server);
  auto queue = MakeQueue();
  TQueueItem resumed = Job(TTransferKind::Download, "/", local.File("resumed/file.bin"), login);
  resumed.PartName = PartNameOf(resumed.LocalName);
  const auto finished =
      RunAll(*queue, {Job(TTransferKind::Download, "/", local.File("file.bin"), login), resumed,
                      Job(TTransferKind::Upload, "/up", local.File("upload.bin"), login)});
  ASSERT_EQ(finished.size(), 3u);
  for (const TJobView& job : finished) {
    EXPECT_EQ(job.State, TJobState::Done) << job.Item.LocalName << ": " << job.Status;
    EXPECT_EQ(job.VerifiedBy, "SHA-256") << job.Item.LocalName;
  }
  EXPECT_TRUE(ReadWholeFile(local.File("file.bin")) == Contents);
  EXPECT_TRUE(ReadWholeFile(local.File("resumed/file.bin")) == Contents);
  EXPECT_TRUE(ReadWholeFile(server.Root() + "/up/file.bin") == Contents);
  const auto lines = log.Lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line == "worker > REST " + std::to_string(Contents.size() / 2);
  })) << "the .part was gone on from";
}

// The user said the server's file was the upload's beginning, and it was not: the checksum
// shows it, and Retry sends the file whole instead of going on from it again.
TEST(TransferQueueVerifyTest, AnUploadResumedOntoAWrongBeginningFailsAndRetryReplacesIt) {
  ProftpdServer server;
  SKIP_WITHOUT_PROFTPD(server);
  ProftpdServer::LogOnFailure serverLog(server);
  TempDir local;
  std::filesystem::create_directories(server.Root() + "/up");
  WriteWholeFile(server.Root() + "/up/file.bin", std::string(1000, 'x'));
  WriteWholeFile(local.File("file.bin"), Contents);
  auto queue = MakeQueue();
  queue->SetPolicy({.UploadExists = TExistsAnswer::Resume, .Verify = true});
  auto finished =
      RunAll(*queue, {Job(TTransferKind::Upload, "/up", local.File("file.bin"), LoginTo(server))});
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].Status,
            "Verification failed: the server's SHA-256 differs from the sent file");
  queue->Retry(finished[0].Id);
  ASSERT_TRUE(WaitUntil([&] { return queue->Idle() && queue->Finished().size() == 1; }, 30s));
  finished = queue->Finished();
  EXPECT_EQ(finished[0].State, TJobState::Done) << finished[0].Status;
  EXPECT_EQ(finished[0].VerifiedBy, "SHA-256");
  EXPECT_TRUE(ReadWholeFile(server.Root() + "/up/file.bin") == Contents);
}

// Servers without a checksum: the transfer is done as before, not verified, no failure.
TEST(TransferQueueVerifyTest, ServersWithoutChecksumsAreNotVerified) {
  TempDir root, local;
  WriteWholeFile(root.File("file.bin"), Contents);
  auto pyftpdlib = StartFtpServer(root.Path());
  ASSERT_TRUE(pyftpdlib && pyftpdlib->Running());
  VsftpdServer vsftpd({.Tls = false});
  std::vector<TFtpLogin> logins = {Anonymous(pyftpdlib->Port())};
  if (!vsftpd.Skippable()) {
    ASSERT_EQ(vsftpd.Unavailable(), "");
  }
  if (vsftpd.Unavailable().empty()) {
    WriteWholeFile(vsftpd.AnonDir() + "/file.bin", Contents);
    logins.push_back(Anonymous(vsftpd.Port()));
  }
  for (const TFtpLogin& login : logins) {
    SCOPED_TRACE(login.Port);
    TempDir into;
    auto queue = MakeQueue();
    ExpectDoneUnverified(
        RunAll(*queue, {Job(TTransferKind::Download, "/", into.File("file.bin"), login)}),
        into.File("file.bin"));
  }
}

// A wrong checksum fails the job with the algorithm named, keeps the bytes as
// "name.unverified" (never under the name, no ".part" to go on from), is not retried;
// Retry starts from zero and, with the server's checksum right this time, is verified.
TEST(TransferQueueVerifyTest, AWrongChecksumFailsTheDownloadAndRetryStartsFromZero) {
  FakeFtpServer server;
  server.AddFile("/pub/file.bin", Contents);
  std::atomic<bool> right{false};
  OfferHash(server, [&] {
    return HashReply("SHA-256", WholeRange, right ? Sha256(Contents) : Sha256(Contents + "x"));
  });
  TempDir local;
  auto queue = MakeQueue();
  TQueueItem job =
      Job(TTransferKind::Download, "/pub", local.File("file.bin"), Anonymous(server.Port()));
  auto finished = RunAll(*queue, {job});
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].State, TJobState::Failed);
  EXPECT_EQ(finished[0].Status,
            "Verification failed: the server's SHA-256 differs from the received file");
  EXPECT_EQ(finished[0].Tries, 1);
  EXPECT_FALSE(Exists(local.File("file.bin")));
  EXPECT_FALSE(Exists(local.File("file.bin.part")));
  EXPECT_TRUE(ReadWholeFile(local.File("file.bin.unverified")) == Contents);
  EXPECT_EQ(CountOf(server.Commands(), "RETR"), 1);

  right = true;
  queue->Retry(finished[0].Id);
  ASSERT_TRUE(WaitUntil([&] { return queue->Idle() && queue->Finished().size() == 1; }, 30s));
  finished = queue->Finished();
  EXPECT_EQ(finished[0].State, TJobState::Done) << finished[0].Status;
  EXPECT_EQ(finished[0].VerifiedBy, "SHA-256");
  EXPECT_TRUE(ReadWholeFile(local.File("file.bin")) == Contents);
  const auto commands = server.Commands();
  EXPECT_EQ(CountOf(commands, "RETR"), 2);
  EXPECT_EQ(CountOf(commands, "REST"), 0);
}

TEST(TransferQueueVerifyTest, AWrongChecksumFailsTheUploadAndRetrySendsItWhole) {
  FakeFtpServer server;
  server.AddDir("/pub");
  OfferHash(server, [&] { return HashReply("SHA-256", WholeRange, Sha256("other")); });
  TempDir local;
  WriteWholeFile(local.File("file.bin"), Contents);
  auto queue = MakeQueue();
  auto finished = RunAll(*queue, {Job(TTransferKind::Upload, "/pub", local.File("file.bin"),
                                      Anonymous(server.Port()))});
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].Status,
            "Verification failed: the server's SHA-256 differs from the sent file");
  EXPECT_EQ(finished[0].Tries, 1);
  queue->Retry(finished[0].Id);
  ASSERT_TRUE(WaitUntil([&] { return queue->Idle() && queue->Finished().size() == 1; }, 30s));
  const auto commands = server.Commands();
  EXPECT_EQ(CountOf(commands, "STOR"), 2);
  EXPECT_EQ(CountOf(commands, "APPE") + CountOf(commands, "REST"), 0);
  // Only the first try looks for a file of that name; the retry replaces its own.
  EXPECT_EQ(CountOf(commands, "SIZE"), 1);
}

// Replies that are not a checksum of the whole file in the asked algorithm are not
// believed: the download is kept under its name, not verified, not failed.
TEST(TransferQueueVerifyTest, AMalformedChecksumIsNotBelieved) {
  const std::string good = Sha256(Contents);
  for (const std::string& reply :
       {HashReply("SHA-1", WholeRange, good), HashReply("SHA-256", "0-5", good),
        HashReply("SHA-256", WholeRange, good.substr(3)), std::string("SHA-256"),
        std::string(5000, 'f'), HashReply("SHA-256", WholeRange, "\x01\x02")}) {
    SCOPED_TRACE(reply.substr(0, 80));
    FakeFtpServer server;
    server.AddFile("/pub/file.bin", Contents);
    OfferHash(server, [reply] { return reply; });
    TempDir local;
    ExpectDoneUnverified(DownloadFromFake(server, local), local.File("file.bin"));
  }
}

TEST(TransferQueueVerifyTest, WithVerifyOffNothingIsAsked) {
  FakeFtpServer server;
  server.AddFile("/pub/file.bin", Contents);
  OfferHash(server, [] { return std::string("SHA-256 0-1 00 file.bin"); });
  TempDir local;
  ExpectDoneUnverified(DownloadFromFake(server, local, false), local.File("file.bin"));
  EXPECT_EQ(CountOf(server.Commands(), "HASH"), 0);
}
