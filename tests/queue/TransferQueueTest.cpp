// The transfer engine against the scripted fake server: slots, connections
// per login, parked connections, stops, retries, refusals and the queue file.
#include "QueueTestSupport.h"

#include "ErrorOf.h"
#include "FakeFtpServer.h"
#include "NetLogRecorder.h"
#include "TempDir.h"
#include "net/FTPSocket.h"
#include "net/ServerHints.h"
#include "platform/Exception.h"
#include "queue/QueueFile.h"
#include "queue/TransferQueue.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <thread>

namespace {

using namespace std::chrono_literals;

std::size_t CountCommandsOf(const FakeFtpServer& server, const std::string& prefix) {
  auto commands = server.Commands();
  return std::count_if(commands.begin(), commands.end(),
                       [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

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

// A server that takes only so many sessions from us: the refused tries wait
// without counting, the limit falls to what the login holds and rises again,
// every file arrives and the log says why.
TEST_F(TransferQueueTest, AServersSessionCapLowersTheLimitAndFailsNoJob) {
  struct Case {
    const char* Name;
    int Cap;
    std::string Reply;
    std::string Word;
  };
  const Case cases[] = {{"421 greeting", 2, "421 Too many connections (2) from this IP", ""},
                        {"530 to USER", 2, "530 Sorry, too many users", "USER"},
                        {"421 to PASS", 1, "421 Too many users", "PASS"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    NetLogRecorder log;
    FakeFtpServer server;
    server.SetConcurrent(true);
    server.AddDir("/pub");
    server.SetSessionCap(c.Cap, c.Reply, c.Word);
    ConcurrencyProbe probe;
    server.SetHandler("RETR", probe.Handler(60ms));
    std::vector<TQueueItem> items;
    for (int i = 0; i < 8; ++i) {
      const std::string name = "c" + std::to_string(i) + ".txt";
      server.AddFile("/pub/" + name, name);
      items.push_back(Download(name, name.size(), server));
    }
    auto queue = MakeQueue(4);
    queue->AddBatch(items);
    ASSERT_TRUE(WaitIdle(*queue, 20s));
    const auto finished = queue->Finished();
    EXPECT_EQ(States(finished), std::vector<TJobState>(8, TJobState::Done));
    for (const auto& job : finished)
      EXPECT_EQ(job.Tries, 1) << job.Item.RemoteName << ": a refused session is not a try";
    for (const auto& item : items)
      EXPECT_EQ(ReadWholeFile(item.LocalName), item.RemoteName);
    EXPECT_LE(server.MostSessions(), c.Cap);
    EXPECT_LE(probe.Most(), c.Cap);
    // Three workers at once met the cap, then the limit rose after jobs that
    // ended well and met it again.
    EXPECT_GT(server.RefusedSessions(), 4 - c.Cap);
    const auto lines = log.Lines();
    const auto refusals = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("refused one more connection") != std::string::npos;
    });
    EXPECT_EQ(refusals, server.RefusedSessions());
    EXPECT_GE(queue->LoginLimit(items[0].Login), 1);
    EXPECT_LE(queue->LoginLimit(items[0].Login), 4);
  }
}

// A login's ceiling (a site's own setting) holds below the slots, and lifting
// it gives the slots back.
TEST_F(TransferQueueTest, ALoginsCeilingHoldsBelowTheSlots) {
  FakeFtpServer server;
  server.SetConcurrent(true);
  server.AddDir("/pub");
  ConcurrencyProbe probe;
  server.SetHandler("RETR", probe.Handler(60ms));
  std::vector<TQueueItem> items;
  for (int i = 0; i < 6; ++i) {
    const std::string name = "s" + std::to_string(i) + ".txt";
    server.AddFile("/pub/" + name, name);
    items.push_back(Download(name, name.size(), server));
  }
  auto queue = MakeQueue(4);
  queue->SetLoginCeiling(items[0].Login, 2);
  EXPECT_EQ(queue->LoginLimit(items[0].Login), 2);
  queue->AddBatch(items);
  ASSERT_TRUE(WaitIdle(*queue, 20s));
  EXPECT_EQ(States(queue->Finished()), std::vector<TJobState>(6, TJobState::Done));
  EXPECT_EQ(probe.Most(), 2);
  EXPECT_LE(server.MostSessions(), 2);
  queue->SetLoginCeiling(items[0].Login, 0);
  EXPECT_EQ(queue->LoginLimit(items[0].Login), 4);
}

// The floor: a server that takes one session runs the batch one job at a
// time, and a refusal while the engine holds no connection is a failure
// like any lost connection (tried again, counted).
TEST_F(TransferQueueTest, TheLimitNeverFallsBelowOne) {
  Server.SetSessionCap(1, "421 Too many connections");
  auto queue = MakeQueue(3);
  queue->AddBatch(Files(4, Server));
  ASSERT_TRUE(WaitIdle(*queue));
  EXPECT_EQ(States(queue->Finished()), std::vector<TJobState>(4, TJobState::Done));
  EXPECT_EQ(Server.MostSessions(), 1);

  // The only session is taken by someone else: the engine holds none.
  FakeFtpServer full;
  full.SetGreeting({"421 Too many connections"});
  full.SetReply("USER", {"421 Too many connections"});
  full.AddDir("/pub");
  full.AddFile("/pub/x.txt", "x");
  queue->AddBatch({Download("x.txt", 1, full)});
  ASSERT_TRUE(WaitIdle(*queue));
  const auto last = queue->Finished().back();
  EXPECT_EQ(last.State, TJobState::Failed);
  EXPECT_EQ(last.Tries, TTransferQueue::MaxTries);
  EXPECT_EQ(full.Connections(), TTransferQueue::MaxTries);
}

// Parked connections are kept per login and reused only for the same login;
// no more are kept in all than there are slots.
TEST_F(TransferQueueTest, ParkedConnectionsAreKeptPerLogin) {
  FakeFtpServer other;
  other.SetConcurrent(true);
  other.AddDir("/pub");
  std::vector<TQueueItem> items;
  for (int i = 0; i < 6; ++i) {
    FakeFtpServer& server = i % 2 ? other : Server;
    const std::string name = "p" + std::to_string(i) + ".txt";
    server.AddFile("/pub/" + name, name);
    items.push_back(Download(name, name.size(), server));
  }
  auto queue = MakeQueue(2);
  // One after the other: each login's connection waits for its next job.
  for (const TQueueItem& item : items) {
    queue->AddBatch({item});
    ASSERT_TRUE(WaitIdle(*queue));
  }
  EXPECT_EQ(States(queue->Finished()), std::vector<TJobState>(6, TJobState::Done));
  EXPECT_EQ(Server.Connections(), 1);
  EXPECT_EQ(other.Connections(), 1);
  EXPECT_EQ(queue->ParkedCount(Login(Server)), 1);
  EXPECT_EQ(queue->ParkedCount(Login(other)), 1);
  // Another user on the same server is another login.
  TQueueItem alice = items[0];
  alice.Login = Login(Server, "alice");
  alice.LocalName = Local.File("alice.txt");
  queue->AddBatch({alice});
  ASSERT_TRUE(WaitIdle(*queue));
  EXPECT_EQ(queue->Finished().back().State, TJobState::Done);
  EXPECT_EQ(Server.Connections(), 2);
  EXPECT_EQ(queue->ParkedCount(alice.Login), 1);
  EXPECT_EQ(queue->ParkedCount(Login(Server)) + queue->ParkedCount(Login(other)), 1)
      << "the oldest made way";
}

// Stop by id: the running job ends as stopped, a waiting one at once; the
// others go on.
TEST_F(TransferQueueTest, StopsOneJobByItsId) {
  std::atomic<bool> release{false};
  Server.AddFile("/pub/slow.bin", std::string(64 << 10, 's'));
  Server.SetHandler("RETR", [&](FakeFtpSession& session, const std::string& argument) {
    if (argument == "slow.bin")
      WaitUntil([&] { return release.load(); }, 10s);
    session.Server().RunDefault(session, "RETR", argument);
  });
  auto items = Files(3, Server);
  items.insert(items.begin(), Download("slow.bin", 64 << 10, Server));
  auto queue = MakeQueue(1);
  const auto ids = queue->AddBatch(items);
  ASSERT_TRUE(WaitUntil([&] { return CountCommandsOf(Server, "RETR slow.bin") == 1; }));
  queue->Stop(ids[2]); // waiting
  EXPECT_EQ(queue->Finished().back().Id, ids[2]);
  EXPECT_EQ(queue->Finished().back().State, TJobState::Stopped);
  queue->Stop(ids[0]); // running, held up by the server
  ASSERT_TRUE(
      WaitUntil([&] { return !queue->Finished().empty() && queue->Finished().size() >= 2; }, 10s));
  release = true;
  ASSERT_TRUE(WaitIdle(*queue));
  std::map<TJobId, TJobState> states;
  for (const auto& job : queue->Finished())
    states[job.Id] = job.State;
  EXPECT_EQ(states[ids[0]], TJobState::Stopped);
  EXPECT_EQ(states[ids[1]], TJobState::Done);
  EXPECT_EQ(states[ids[2]], TJobState::Stopped);
  EXPECT_EQ(states[ids[3]], TJobState::Done);
  EXPECT_EQ(CountCommandsOf(Server, "RETR f1.txt"), 0u) << "stopped before it started";
  // The stopped job's end names it and is not a completion.
  bool seen = false;
  for (const auto& event : Window.Events())
    if (event.WParam == QN_DONE && event.Job == ids[0]) {
      EXPECT_FALSE(DoneCompleted(event.LParam));
      seen = true;
    }
  EXPECT_TRUE(seen);
}

// Transient failures are tried exactly twice more, refusals and local errors never.
TEST_F(TransferQueueTest, TransientFailuresAreTriedTwiceMoreAndRefusalsNever) {
  struct Case {
    const char* Name;
    FakeFtpServer::Handler Retr;
    bool LocalMissing;
    int Tries;
  };
  auto reply = [](const std::string& line) {
    return [line](FakeFtpSession& session, const std::string&) { session.Reply(line); };
  };
  const std::vector<Case> cases = {
      {"426", reply("426 Connection closed; transfer aborted"), false, 3},
      {"425", reply("425 Can't open data connection"), false, 3},
      {"421", reply("421 Service not available, closing control connection"), false, 3},
      {"hang-up",
       [](FakeFtpSession& session, const std::string&) {
         session.Control().Close();
         session.Hangup();
       },
       false, 3},
      {"550", reply("550 No such file"), false, 1},
      {"553", reply("553 Not allowed"), false, 1},
      {"local folder missing", nullptr, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    FakeFtpServer server;
    server.SetConcurrent(true);
    server.AddDir("/pub");
    server.AddFile("/pub/t.txt", "t");
    if (c.Retr)
      server.SetHandler("RETR", c.Retr);
    RecordingWindow window;
    TTransferQueue queue(&window);
    queue.SetSlots(2);
    queue.SetResponseTimeout(2);
    queue.SetRetryDelay(30ms);
    TQueueItem item = Download("t.txt", 1, server);
    if (c.LocalMissing)
      item.LocalName = Local.File("no/such/folder/t.txt");
    const TJobId id = queue.AddBatch({item}).front();
    ASSERT_TRUE(WaitUntil([&] { return queue.Idle() && !queue.Finished().empty(); }, 10s));
    const TJobView job = queue.Finished().front();
    EXPECT_EQ(job.State, TJobState::Failed);
    EXPECT_EQ(job.Tries, c.Tries);
    EXPECT_EQ(CountCommandsOf(server, "RETR"), c.LocalMissing ? 0u : std::size_t(c.Tries));
    std::vector<std::string> retrying;
    for (const auto& event : window.Events()) {
      EXPECT_EQ(event.Job, event.WParam == QN_BATCH ? 0u : id);
      if (event.WParam == QN_STATUS && event.Text.rfind("Retrying in ", 0) == 0)
        retrying.push_back(event.Text);
    }
    if (c.Tries == 3)
      EXPECT_EQ(retrying, (std::vector<std::string>{"Retrying in 1 s, try 2 of 3",
                                                    "Retrying in 1 s, try 3 of 3"}));
    else
      EXPECT_TRUE(retrying.empty());
    EXPECT_TRUE(window.Errors().empty()) << "more than one slot: no box per job";
  }
}

// With one slot a failed job gets its box before its end; with more, the
// batch's end counts the failures.
TEST_F(TransferQueueTest, OneSlotBoxesEachFailureMoreSlotsCountThemAtTheBatchsEnd) {
  for (int slots : {1, 2}) {
    SCOPED_TRACE(std::to_string(slots) + " slots");
    RecordingWindow window;
    TTransferQueue queue(&window);
    queue.SetSlots(slots);
    auto items = Files(2, Server);
    items.push_back(Download("missing.txt", 1, Server));
    queue.AddBatch(items);
    ASSERT_TRUE(WaitUntil([&] {
      auto events = window.Events();
      return !events.empty() && events.back().WParam == QN_BATCH;
    }));
    const auto events = window.Events();
    EXPECT_EQ(events.back().LParam, 1u);
    const auto box = std::find_if(events.begin(), events.end(), [](const auto& e) {
      return e.WParam == RecordingWindow::ErrorBox;
    });
    if (slots == 1) {
      ASSERT_NE(box, events.end());
      EXPECT_EQ(box->Text.rfind("Error downloading 'missing.txt'\r\r", 0), 0u) << box->Text;
      ASSERT_NE(box + 1, events.end());
      EXPECT_EQ((box + 1)->WParam, QN_DONE);
      EXPECT_FALSE(DoneCompleted((box + 1)->LParam));
    } else {
      EXPECT_EQ(box, events.end());
    }
  }
}

// The queue file: the jobs come back waiting and held, without a password
// ever written; an unreadable file is set aside and reported.
TEST_F(TransferQueueTest, WaitingJobsMoveToTheTopOrTheBottomInTheirOrder) {
  // A restored queue's jobs are held: none starts while they are moved.
  const std::string path = Local.File("queue.txt");
  {
    TTransferQueue first(nullptr);
    first.AddBatch(Files(5, Server));
    first.SetHeld(true);
    first.SaveTo(path);
  }
  TTransferQueue queue(nullptr);
  queue.LoadFrom(path);
  std::vector<TJobId> ids;
  for (const TJobView& job : queue.Jobs())
    ids.push_back(job.Id);
  ASSERT_EQ(ids.size(), 5u);
  auto order = [&] {
    std::vector<TJobId> seen;
    for (const TJobView& job : queue.Jobs())
      seen.push_back(job.Id);
    return seen;
  };
  const uint64_t before = queue.Revision();
  queue.Move({ids[3], ids[1]}, true);
  EXPECT_EQ(order(), (std::vector<TJobId>{ids[1], ids[3], ids[0], ids[2], ids[4]}));
  EXPECT_GT(queue.Revision(), before) << "the views repaint";
  queue.Move({ids[1], ids[0], 999}, false);
  EXPECT_EQ(order(), (std::vector<TJobId>{ids[3], ids[2], ids[4], ids[1], ids[0]}));
  queue.Move({}, true);
  EXPECT_EQ(order(), (std::vector<TJobId>{ids[3], ids[2], ids[4], ids[1], ids[0]}));
}

TEST_F(TransferQueueTest, TheQueueFileKeepsJobsButNoPasswordAndSetsAsideWhatItCannotRead) {
  const std::string path = Local.File("queue.txt");
  TQueueItem named = Download("a b\tc.txt", 10, Server);
  named.Login = Login(Server, "alice");
  named.Login.Password = "s3cret-pw";
  named.Login.Passive = false;
  named.Login.Encryption = TEncryption::Require;
  TQueueItem upload = Download("up.txt", 0, Server);
  upload.Kind = TTransferKind::Upload;
  upload.RemoteDir = "/in\ncoming";
  {
    TTransferQueue queue(nullptr);
    queue.AddBatch({named, upload});
    queue.SetHeld(true);
    queue.SaveTo(path);
  }
  const std::string saved = ReadWholeFile(path);
  EXPECT_EQ(saved.find("s3cret-pw"), std::string::npos);
  EXPECT_EQ(saved.find("me@example.com"), std::string::npos);
  TTransferQueue restored(nullptr);
  restored.LoadFrom(path);
  const auto jobs = restored.Jobs();
  ASSERT_EQ(jobs.size(), 2u);
  named.Login.Password.clear();
  upload.Login.Password.clear();
  EXPECT_TRUE(jobs[0].Item.Login == named.Login);
  EXPECT_EQ(jobs[0].Item.RemoteName, named.RemoteName);
  EXPECT_EQ(jobs[0].Item.LocalName, named.LocalName);
  EXPECT_EQ(jobs[0].Item.Size, 10u);
  EXPECT_EQ(jobs[1].Item.Kind, TTransferKind::Upload);
  EXPECT_EQ(jobs[1].Item.RemoteDir, "/in\ncoming");
  for (const auto& job : jobs) {
    EXPECT_EQ(job.State, TJobState::Waiting);
    EXPECT_TRUE(job.Held);
  }
  EXPECT_TRUE(restored.Idle()) << "held jobs wait for the user";

  for (const std::string& bad :
       {std::string("not a queue\n"), std::string("Quillfen transfer queue 1\nD\tx\n")}) {
    WriteWholeFile(path, bad);
    TTransferQueue queue(nullptr);
    const std::string error = ErrorOf([&] { queue.LoadFrom(path); });
    EXPECT_NE(error.find("could not be read"), std::string::npos) << error;
    EXPECT_TRUE(queue.Jobs().empty());
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  EXPECT_EQ(ReadWholeFile(path + ".unreadable"), "not a queue\n");
  EXPECT_EQ(ReadWholeFile(path + ".unreadable-2"), "Quillfen transfer queue 1\nD\tx\n");
  TTransferQueue empty(nullptr);
  EXPECT_EQ(ErrorOf([&] { empty.LoadFrom(path); }), "(no error)") << "no file, no jobs";
}

// The engine's connections share what a server was found not to do: a
// server that refused AUTH TLS under "auto" is not asked again.
TEST_F(TransferQueueTest, ConnectionsShareWhatTheServerRefused) {
  TServerHints hints;
  auto items = Files(2, Server);
  for (TQueueItem& item : items)
    item.Login.Encryption = TEncryption::Auto;
  for (const TQueueItem& item : items) {
    // A queue of its own each time: the second job cannot reuse the first's connection.
    auto queue = MakeQueue(1);
    queue->SetServerHints(&hints);
    queue->AddBatch({item});
    ASSERT_TRUE(WaitIdle(*queue));
    EXPECT_EQ(queue->Finished().back().State, TJobState::Done);
  }
  EXPECT_EQ(Server.Connections(), 2);
  EXPECT_EQ(CountCommandsOf(Server, "AUTH TLS"), 1u);
}

// One slot: the status texts of a single worker, job after job.
TEST_F(TransferQueueTest, OneSlotPostsTheTextsOfTheOneJobWorker) {
  auto queue = MakeQueue(1);
  queue->AddBatch(Files(2, Server));
  ASSERT_TRUE(WaitIdle(*queue));
  std::vector<std::string> texts;
  for (const std::string& text : Window.Statuses())
    texts.push_back(text.substr(0, text.find(" (")));
  const std::string connecting = "Connecting to 127.0.0.1:" + std::to_string(Server.Port());
  EXPECT_EQ(texts,
            (std::vector<std::string>{connecting, "Downloading 'f0.txt'", "Downloaded 'f0.txt'",
                                      "Downloading 'f1.txt'", "Downloaded 'f1.txt'"}));
}

// Two downloads to the same local name at once: neither overwrites the
// other, nor a file that was there.
TEST_F(TransferQueueTest, DownloadsToOneNameAtOnceGetNamesOfTheirOwn) {
  ConcurrencyProbe probe;
  Server.SetHandler("RETR", probe.Handler(100ms));
  WriteWholeFile(Local.File("same.txt"), "kept");
  auto items = Files(2, Server);
  for (TQueueItem& item : items)
    item.LocalName = Local.File("same.txt");
  auto queue = MakeQueue(2);
  queue->AddBatch(items);
  ASSERT_TRUE(WaitIdle(*queue));
  EXPECT_EQ(probe.Most(), 2);
  EXPECT_EQ(ReadWholeFile(Local.File("same.txt")), "kept");
  std::set<std::string> contents{ReadWholeFile(Local.File("same(2).txt")),
                                 ReadWholeFile(Local.File("same(3).txt"))};
  EXPECT_EQ(contents, (std::set<std::string>{"file 0", "file 1"}));
}

// A restored named login asks for its password once, when its first job
// starts; anonymous jobs take the e-mail address.
TEST_F(TransferQueueTest, RestoredJobsAskANamedLoginsPasswordOnce) {
  struct AskingWindow : RecordingWindow {
    bool AskPassword(const TFtpLogin& login, std::string& password) override {
      ++Asked;
      EXPECT_EQ(login.User, "alice");
      password = "pw";
      return true;
    }
    std::atomic<int> Asked{0};
  } window;
  Server.SetHandler("PASS", [](FakeFtpSession& session, const std::string& argument) {
    session.Reply(argument == "pw" || argument == "guest@example.org" ? "230 In"
                                                                      : "530 Wrong password");
  });
  const std::string path = Local.File("queue.txt");
  auto items = Files(3, Server);
  items[0].Login = items[1].Login = Login(Server, "alice");
  WriteQueueFile(path, items);
  TTransferQueue queue(&window);
  queue.SetSlots(1);
  queue.SetAnonymousPassword("guest@example.org");
  queue.LoadFrom(path);
  queue.SetHeld(false);
  ASSERT_TRUE(WaitUntil([&] { return queue.Idle(); }, 10s));
  EXPECT_EQ(States(queue.Finished()), std::vector<TJobState>(3, TJobState::Done));
  EXPECT_EQ(window.Asked, 1);
  EXPECT_EQ(Server.Connections(), 2) << "each login's second job took its parked connection";

  // Handed over before the start, it is not asked for.
  TTransferQueue again(&window);
  again.SetAnonymousPassword("guest@example.org");
  again.LoadFrom(path);
  again.SetPassword(items[0].Login, "pw");
  again.SetHeld(false);
  ASSERT_TRUE(WaitUntil([&] { return again.Idle(); }, 10s));
  EXPECT_EQ(States(again.Finished()), std::vector<TJobState>(3, TJobState::Done));
  EXPECT_EQ(window.Asked, 1);
}

// The snapshot's bytes follow every block, not only the progress texts: a
// server that pauses after a burst shows what has come.
TEST_F(TransferQueueTest, SnapshotsShowTheBytesThatHaveCome) {
  std::atomic<bool> release{false};
  Server.AddFile("/pub/burst.bin", std::string(16 << 10, 'b'));
  Server.SetHandler("RETR", [&](FakeFtpSession& session, const std::string&) {
    session.Reply("150 Opening");
    auto data = session.ConnectData();
    FakeFtpSession::SendData(*data, std::string(8 << 10, 'b'));
    WaitUntil([&] { return release.load(); }, 10s);
    FakeFtpSession::SendData(*data, std::string(8 << 10, 'b'));
    data->Close();
    session.Reply("226 Done");
  });
  auto queue = MakeQueue(1);
  queue->AddBatch({Download("burst.bin", 16 << 10, Server)});
  EXPECT_TRUE(WaitUntil([&] {
    auto jobs = queue->Jobs();
    return !jobs.empty() && jobs[0].BytesDone == (8u << 10);
  }));
  // A view up to date is still given the running row, whose bytes move on.
  const TQueueRows running = queue->RowsSince(queue->Revision());
  ASSERT_EQ(running.Views.size(), 1u);
  EXPECT_EQ(running.Views[0].BytesDone, 8u << 10);
  EXPECT_EQ(running.JobIds, std::vector<TJobId>{running.Views[0].Id});
  release = true;
  ASSERT_TRUE(WaitIdle(*queue));
  EXPECT_EQ(queue->Finished().back().BytesDone, 16u << 10);
  // The rows that changed since, and then none.
  const TQueueRows ended = queue->RowsSince(running.Revision);
  EXPECT_TRUE(ended.JobIds.empty());
  EXPECT_EQ(ended.FinishedIds, running.JobIds);
  ASSERT_EQ(ended.Views.size(), 1u);
  EXPECT_EQ(ended.Views[0].State, TJobState::Done);
  EXPECT_EQ(ended.Views[0].BytesDone, 16u << 10);
  const TQueueRows still = queue->RowsSince(ended.Revision);
  EXPECT_EQ(still.FinishedIds, running.JobIds);
  EXPECT_TRUE(still.Views.empty());
  EXPECT_EQ(queue->RowsSince(0).Views.size(), 1u);
}

} // namespace
