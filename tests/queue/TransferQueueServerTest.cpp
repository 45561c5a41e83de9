// The transfer engine against a real server that takes two sessions per
// client address (Debian's pyftpdlib): four slots, every file arrives.
#include "ExternalServer.h"
#include "NetLogRecorder.h"
#include "QueueTestSupport.h"
#include "TempDir.h"
#include "queue/TransferQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using namespace std::chrono_literals;

// Runs forty downloads through a four-slot queue against a server that takes two sessions per
// address, so the queue must meet refusals. It writes the files, starts the server, queues one
// batch and waits until the queue is idle. Only then does it compare job states, file contents and
// log lines.
TEST(TransferQueueServerTest, FourSlotsAgainstACapOfTwoLoseNoFile) {
  TempDir root;
  TempDir local;
  std::filesystem::create_directories(root.File("pub"));
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) {
    names.push_back("file" + std::to_string(i) + ".bin");
    // The letter changes from file to file, so neighbours that got swapped would differ; it
    // repeats after 26, so file0 and file26 are both all 'a'.
    WriteWholeFile(root.File("pub/" + names.back()), std::string(10 * 1024, char('a' + i % 26)));
  }
  auto server = StartFtpServer(root.Path(), {"--max-cons-per-ip", "2"});
  ASSERT_TRUE(server && server->Running()) << "pyftpdlib did not start";

  // Declared before the queue, so it is recording before the first connection and outlives the
  // queue.
  NetLogRecorder log;
  TTransferQueue queue(nullptr);
  queue.SetSlots(4);
  queue.SetResponseTimeout(5);
  std::vector<TQueueItem> items;
  items.reserve(names.size());
  for (const std::string& name : names)
    items.push_back({.RemoteName = name,
                     .RemoteDir = "/pub",
                     .LocalName = local.File(name),
                     .Size = 10 * 1024,
                     .Login = {.Host = "127.0.0.1",
                               .Port = static_cast<uint32_t>(server->Port()),
                               .User = "anonymous",
                               .Password = "me@example.com"}});
  queue.AddBatch(items);
  ASSERT_TRUE(WaitUntil([&] { return queue.Idle(); }, 60s));

  const auto finished = queue.Finished();
  ASSERT_EQ(finished.size(), names.size());
  for (const auto& job : finished) {
    EXPECT_EQ(job.State, TJobState::Done) << job.Item.RemoteName << ": " << job.Status;
    // A refused session must not count as a try, so even jobs that met the cap end with 1.
    EXPECT_EQ(job.Tries, 1) << job.Item.RemoteName;
  }
  for (const std::string& name : names)
    EXPECT_TRUE(ReadWholeFile(local.File(name)) == ReadWholeFile(root.File("pub/" + name))) << name;
  const auto lines = log.Lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("worker < 421") != std::string::npos;
  })) << "the server's refusal is in the log";
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.find("refused one more connection; at most 2 at once") != std::string::npos;
  })) << "and why the engine holds back";
  // The limit may have risen again after a refusal, so only the slot count bounds it here, not the
  // server's 2.
  EXPECT_LE(queue.LoginLimit(items[0].Login), 4);
}

} // namespace
