// The transfer engine against the scripted fake server: slots, connections
// per login, parked connections, stops, retries, refusals and the queue file.
#include "QueueTestSupport.h"

#include "FakeFtpServer.h"
#include "NetLogRecorder.h"
#include "TempDir.h"
#include "net/FTPSocket.h"
#include "platform/Exception.h"
#include "queue/QueueFile.h"
#include "queue/TransferQueue.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Counts the downloads the server serves at once.
class ConcurrencyProbe {
public:
  FakeFtpServer::Handler Handler(std::chrono::milliseconds hold) {
    return [this, hold](FakeFtpSession& session, const std::string& argument) {
      const int now = ++FActive;
      int seen = FMost.load();
      while (now > seen && !FMost.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::sleep_for(hold);
      --FActive;
      session.Server().RunDefault(session, "RETR", argument);
    };
  }
  int Most() const { return FMost; }

private:
  std::atomic<int> FActive{0};
  std::atomic<int> FMost{0};
};

class TransferQueueTest : public ::testing::Test {
protected:
  TransferQueueTest() {
    Server.SetConcurrent(true);
    Server.AddDir("/pub");
  }

  TFtpLogin Login(const FakeFtpServer& server, const std::string& user = "anonymous") const {
    return {.Host = "127.0.0.1",
            .Port = static_cast<uint32_t>(server.Port()),
            .Kind = LoginKindOf(user),
            .User = user,
            .Password = "me@example.com"};
  }

  TQueueItem Download(const std::string& name, uint64_t size, const FakeFtpServer& server) const {
    return {.RemoteName = name,
            .RemoteDir = "/pub",
            .LocalName = Local.File(name),
            .Size = size,
            .Login = Login(server)};
  }

  // `count` files "f0.txt", ... of a few bytes each in /pub, queued as one batch.
  std::vector<TQueueItem> Files(int count, const FakeFtpServer& server) {
    std::vector<TQueueItem> items;
    for (int i = 0; i < count; ++i) {
      const std::string name = "f" + std::to_string(i) + ".txt";
      Server.AddFile("/pub/" + name, "file " + std::to_string(i));
      items.push_back(Download(name, 6, server));
    }
    return items;
  }

  std::unique_ptr<TTransferQueue> MakeQueue(int slots) {
    auto queue = std::make_unique<TTransferQueue>(&Window);
    queue->SetSlots(slots);
    queue->SetResponseTimeout(2);
    queue->SetRetryDelay(50ms);
    return queue;
  }

  bool WaitIdle(const TTransferQueue& queue, std::chrono::milliseconds timeout = 10s) {
    return WaitUntil([&] { return queue.Idle(); }, timeout);
  }

  static std::vector<TJobState> States(const std::vector<TJobView>& views) {
    std::vector<TJobState> states;
    states.reserve(views.size());
    for (const auto& view : views)
      states.push_back(view.State);
    return states;
  }

  TempDir Local;
  FakeFtpServer Server;
  RecordingWindow Window;
};

// N slots: never more downloads at once than slots, and as many as there is work for.
TEST_F(TransferQueueTest, RunsAsManyJobsAtOnceAsItHasSlots) {
  for (int slots : {1, 2, 4}) {
    SCOPED_TRACE(std::to_string(slots) + " slots");
    FakeFtpServer server;
    server.SetConcurrent(true);
    server.AddDir("/pub");
    ConcurrencyProbe probe;
    server.SetHandler("RETR", probe.Handler(150ms));
    std::vector<TQueueItem> items;
    for (int i = 0; i < 6; ++i) {
      const std::string name = "s" + std::to_string(slots) + "-" + std::to_string(i) + ".txt";
      server.AddFile("/pub/" + name, "x");
      items.push_back(Download(name, 1, server));
    }
    auto queue = MakeQueue(slots);
    queue->AddBatch(items);
    ASSERT_TRUE(WaitIdle(*queue));
    EXPECT_EQ(probe.Most(), slots);
    EXPECT_LE(server.Connections(), slots);
    EXPECT_EQ(States(queue->Finished()), std::vector<TJobState>(6, TJobState::Done));
    for (const auto& item : items)
      EXPECT_EQ(ReadWholeFile(item.LocalName), "x") << item.RemoteName;
  }
}

// Every message names its job; the batch's end comes last, with no failures.
TEST_F(TransferQueueTest, EveryNotificationNamesItsJob) {
  auto queue = MakeQueue(2);
  const std::vector<TJobId> ids = queue->AddBatch(Files(5, Server));
  ASSERT_TRUE(WaitIdle(*queue));
  ASSERT_TRUE(WaitUntil([&] {
    auto events = Window.Events();
    return !events.empty() && events.back().WParam == QN_BATCH;
  }));
  const std::set<TJobId> known(ids.begin(), ids.end());
  EXPECT_EQ(known.size(), 5u);
  EXPECT_EQ(known.count(0), 0u);
  std::set<TJobId> done;
  const auto events = Window.Events();
  for (const auto& event : events) {
    if (event.WParam == QN_BATCH) {
      EXPECT_EQ(event.LParam, 0u) << "failed jobs";
      continue;
    }
    EXPECT_EQ(known.count(event.Job), 1u) << event.WParam << " " << event.Text;
    if (event.WParam == QN_DONE) {
      EXPECT_TRUE(DoneCompleted(event.LParam));
      done.insert(event.Job);
    }
  }
  EXPECT_EQ(done, known);
  EXPECT_EQ(std::count_if(events.begin(), events.end(),
                          [](const auto& e) { return e.WParam == QN_BATCH; }),
            1);
}

} // namespace
