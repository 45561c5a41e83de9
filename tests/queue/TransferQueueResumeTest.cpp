// Downloads through the engine go to "name.part" and take their name when
// complete; a stopped, reset or failed try keeps its bytes there and the
// next try of the job (a retry, Retry in the Finished list, the restored
// queue) goes on from them with REST.
#include "CutRetrieval.h"
#include "ExternalServer.h"
#include "FakeFtpServer.h"
#include "NetLogRecorder.h"
#include "QueueTestSupport.h"
#include "TempDir.h"
#include "queue/QueueFile.h"
#include "queue/TransferQueue.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>

namespace {

using namespace std::chrono_literals;

const std::string Contents = Pattern(384 * 1024 + 5);

TQueueItem FileJob(const TempDir& local, int port, uint64_t size = Contents.size()) {
  return {.RemoteName = "file.bin",
          .RemoteDir = "/pub",
          .LocalName = local.File("file.bin"),
          .Size = size,
          .Login = Anonymous(port)};
}

std::unique_ptr<TTransferQueue> MakeQueue() {
  auto queue = std::make_unique<TTransferQueue>(nullptr);
  queue->SetSlots(1);
  queue->SetResponseTimeout(5);
  queue->SetRetryDelay(20ms);
  return queue;
}

bool Logged(const NetLogRecorder& log, const std::string& text) {
  const auto lines = log.Lines();
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return line == text; });
}

// pyftpdlib held to 16 KiB a second sends the first 32 KiB at once and then
// pauses: the download is stopped there, then continued by Retry or by a
// queue restored from its file (a fresh data connection starts with a
// burst again, so the rest comes at once).
TEST(TransferQueueResumeTest, AStoppedDownloadGoesOnFromItsPartFile) {
  const std::string contents = Pattern(48 * 1024 + 5);
  for (bool restored : {false, true}) {
    SCOPED_TRACE(restored ? "restored queue" : "Retry");
    TempDir root, local;
    std::filesystem::create_directories(root.File("pub"));
    WriteWholeFile(root.File("pub/file.bin"), contents);
    auto server = StartFtpServer(root.Path(), {"--max-send-rate", "16384"});
    ASSERT_TRUE(server && server->Running()) << "pyftpdlib did not start";
    NetLogRecorder log;
    const std::string part = local.File("file.bin.part");
    const std::string final = local.File("file.bin");

    auto queue = MakeQueue();
    const TJobId id = queue->AddBatch({FileJob(local, server->Port(), contents.size())}).at(0);
    ASSERT_TRUE(WaitUntil(
        [&] {
          auto jobs = queue->Jobs();
          return !jobs.empty() && jobs[0].BytesDone >= 8 * 1024;
        },
        10s))
        << (queue->Finished().empty() ? std::string("not ended") : queue->Finished()[0].Status);
    queue->Stop(id);
    ASSERT_TRUE(WaitUntil([&] { return queue->Idle(); }, 10s));
    ASSERT_EQ(queue->Finished().at(0).State, TJobState::Stopped);
    ASSERT_TRUE(Exists(part));
    const uint64_t kept = std::filesystem::file_size(part);
    ASSERT_GT(kept, 0u);
    ASSERT_LT(kept, contents.size());
    EXPECT_TRUE(ReadWholeFile(part) == contents.substr(0, kept));
    EXPECT_FALSE(Exists(final)) << "nothing under the final name before it is complete";

    if (restored) {
      const std::string saved = local.File("queue.txt");
      queue->SaveTo(saved);
      queue = MakeQueue();
      queue->LoadFrom(saved);
      queue->SetHeld(false);
    } else {
      queue->Retry(id);
    }
    ASSERT_TRUE(WaitUntil([&] { return queue->Idle(); }, 20s));
    const TJobView job = queue->Finished().back();
    EXPECT_EQ(job.State, TJobState::Done) << job.Status;
    EXPECT_EQ(job.Item.LocalName, final);
    EXPECT_TRUE(ReadWholeFile(final) == contents);
    EXPECT_FALSE(Exists(part));
    EXPECT_TRUE(Logged(log, "worker > REST " + std::to_string(kept)))
        << "the second try goes on at " << kept;
  }
}

// A fake server cuts the first try's data connection after `Cut` bytes (a
// reset, or a close and 426); the engine's own retry goes on with REST from
// what arrived, and the file comes out whole.
struct TCutCase {
  const char* Name;
  std::size_t Cut;
  bool Reset;
};

class TransferQueueCutTest : public testing::TestWithParam<TCutCase> {};

TEST_P(TransferQueueCutTest, TheRetryGoesOnWithRest) {
  const TCutCase& c = GetParam();
  FakeFtpServer server;
  server.AddDir("/pub");
  CutRetrieval retrieval(server, Contents, c.Cut, c.Reset);
  TempDir local;
  auto queue = MakeQueue();
  queue->AddBatch({FileJob(local, server.Port())});
  ASSERT_TRUE(WaitUntil([&] { return queue->Idle(); }, 10s));

  const TJobView job = queue->Finished().at(0);
  EXPECT_EQ(job.State, TJobState::Done) << job.Status;
  EXPECT_EQ(job.Tries, 2);
  EXPECT_TRUE(ReadWholeFile(local.File("file.bin")) == Contents);
  EXPECT_FALSE(Exists(local.File("file.bin.part")));
  const std::vector<uint64_t> offsets = retrieval.Offsets();
  ASSERT_EQ(offsets.size(), 2u);
  EXPECT_EQ(offsets[0], 0u);
  // A reset may drop bytes that were on their way: never more than were sent.
  if (c.Reset)
    EXPECT_LE(offsets[1], c.Cut);
  else
    EXPECT_EQ(offsets[1], c.Cut);
  const auto commands = server.Commands();
  EXPECT_EQ(std::count_if(commands.begin(), commands.end(),
                          [](const std::string& line) { return line.rfind("REST ", 0) == 0; }),
            offsets[1] > 0 ? 1 : 0)
      << "REST only where the second try has bytes to go on from";
}

INSTANTIATE_TEST_SUITE_P(Offsets, TransferQueueCutTest,
                         testing::Values(TCutCase{"NothingCame", 0, false},
                                         TCutCase{"OneByte", 1, false},
                                         TCutCase{"HalfWay", Contents.size() / 2, false},
                                         TCutCase{"OneByteShort", Contents.size() - 1, false},
                                         TCutCase{"ResetHalfWay", Contents.size() / 2, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A try that fails for good keeps what it received in the ".part" and puts
// nothing under the final name; one that received nothing leaves no file.
TEST(TransferQueueResumeTest, AFailedDownloadKeepsItsBytesInThePartFile) {
  struct TCase {
    const char* Name;
    std::size_t Sent;
    bool Refused;
  };
  for (const TCase& c :
       {TCase{"refused at once", 0, true}, TCase{"failed half way", 1000, false}}) {
    SCOPED_TRACE(c.Name);
    FakeFtpServer server;
    server.AddDir("/pub");
    if (c.Refused)
      server.SetReply("RETR", {"550 Permission denied"});
    else
      server.SetHandler("RETR", [&](FakeFtpSession& session, const std::string&) {
        session.Reply("150 Opening BINARY mode data connection");
        auto data = session.ConnectData();
        FakeFtpSession::SendData(*data, Contents.substr(0, c.Sent));
        data->Close();
        session.Reply("451 Local error in processing");
      });
    TempDir local;
    auto queue = MakeQueue();
    queue->AddBatch({FileJob(local, server.Port())});
    ASSERT_TRUE(WaitUntil([&] { return queue->Idle(); }, 10s));
    const TJobView job = queue->Finished().at(0);
    EXPECT_EQ(job.State, TJobState::Failed);
    EXPECT_EQ(job.Tries, 1);
    EXPECT_FALSE(Exists(local.File("file.bin")));
    const std::string part = local.File("file.bin.part");
    EXPECT_EQ(Exists(part), c.Sent > 0);
    if (c.Sent > 0) {
      EXPECT_TRUE(ReadWholeFile(part) == Contents.substr(0, c.Sent));
    }
  }
}

// The local name is free only when its ".part" is too (another download's
// bytes to go on from); the end text names the file as saved.
TEST(TransferQueueResumeTest, ANameWhosePartFileExistsIsTakenAndTheEndTextSaysWhereItWent) {
  FakeFtpServer server;
  server.AddDir("/pub");
  server.AddFile("/pub/file.bin", Contents);
  TempDir local;
  WriteWholeFile(local.File("file.bin.part"), "someone else's beginning");
  auto queue = MakeQueue();
  queue->AddBatch({FileJob(local, server.Port())});
  ASSERT_TRUE(WaitUntil([&] { return queue->Idle(); }, 10s));
  const TJobView job = queue->Finished().at(0);
  ASSERT_EQ(job.State, TJobState::Done) << job.Status;
  EXPECT_EQ(job.Item.LocalName, local.File("file(2).bin"));
  EXPECT_EQ(job.Status.rfind("Downloaded 'file.bin' as 'file(2).bin' (", 0), 0u) << job.Status;
  EXPECT_TRUE(ReadWholeFile(local.File("file(2).bin")) == Contents);
  EXPECT_EQ(ReadWholeFile(local.File("file.bin.part")), "someone else's beginning");
  EXPECT_FALSE(Exists(local.File("file(2).bin.part")));
}

// An upload whose data connection the server resets half way: the retry
// asks the size of what arrived and goes on from there (APPE, the server's
// features not being known), and the server's file comes out whole.
TEST(TransferQueueResumeTest, AnUploadResetHalfWayGoesOnFromTheServersSize) {
  FakeFtpServer server;
  server.AddDir("/pub");
  std::mutex mutex;
  std::string stored;
  server.SetHandler("SIZE", [&](FakeFtpSession& session, const std::string&) {
    std::lock_guard hold(mutex);
    session.Reply("213 " + std::to_string(stored.size()));
  });
  server.SetHandler("STOR", [&](FakeFtpSession& session, const std::string&) {
    session.Reply("150 Ok to send data");
    auto data = session.ConnectData();
    std::string first = data->ReadAtLeast(Contents.size() / 2);
    {
      std::lock_guard hold(mutex);
      stored = first.substr(0, Contents.size() / 2);
    }
    linger reset{1, 0};
    setsockopt(data->Fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    data->Close();
    session.Reply("426 Connection closed; transfer aborted");
  });
  server.SetHandler("APPE", [&](FakeFtpSession& session, const std::string&) {
    session.Reply("150 Ok to send data");
    auto data = session.ConnectData();
    std::string rest = data->ReadAll(10000);
    {
      std::lock_guard hold(mutex);
      stored += rest;
    }
    session.Reply("226 Transfer complete");
  });
  TempDir local;
  WriteWholeFile(local.File("file.bin"), Contents);
  TQueueItem item = FileJob(local, server.Port());
  item.Kind = TTransferKind::Upload;
  auto queue = MakeQueue();
  // Nothing of the server's is asked about before the first try.
  queue->SetPolicy({.UploadExists = TExistsAnswer::Overwrite});
  queue->AddBatch({item});
  ASSERT_TRUE(WaitUntil([&] { return queue->Idle(); }, 10s));

  const TJobView job = queue->Finished().at(0);
  EXPECT_EQ(job.State, TJobState::Done) << job.Status;
  EXPECT_EQ(job.Tries, 2);
  {
    std::lock_guard hold(mutex);
    EXPECT_TRUE(stored == Contents) << stored.size() << " of " << Contents.size() << " bytes";
  }
  const auto commands = server.Commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "SIZE file.bin"), 1);
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "APPE file.bin"), 1);
}

// The queue file keeps a download's ".part" beside its local name; a line of
// the older form without it still reads, and a ".part" that is not the local
// name's own is refused.
TEST(TransferQueueResumeTest, TheQueueFileKeepsTheFileADownloadWritesTo) {
  TempDir local;
  TQueueItem item = FileJob(local, 21);
  item.LocalName = "/home/me/Downloads/file(2).bin";
  item.PartName = "/home/me/Downloads/file(2).bin.part";
  TQueueItem back;
  ASSERT_TRUE(ParseQueueLine(QueueLine(item), back));
  EXPECT_EQ(back.LocalName, item.LocalName);
  EXPECT_EQ(back.PartName, item.PartName);

  const std::string line = QueueLine(item);
  ASSERT_TRUE(ParseQueueLine(line.substr(0, line.rfind('\t')), back));
  EXPECT_EQ(back.LocalName, item.LocalName);
  EXPECT_EQ(back.PartName, "");

  item.PartName = "/etc/passwd";
  EXPECT_FALSE(ParseQueueLine(QueueLine(item), back));
}

} // namespace
