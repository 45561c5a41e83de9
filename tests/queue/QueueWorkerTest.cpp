#include "QueueTestSupport.h"

#include "FakeFtpServer.h"
#include "NetLogRecorder.h"
#include "TempDir.h"
#include "net/FTPSocket.h"
#include "platform/FileUtils.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

const std::string Host = "127.0.0.1";
const std::string User = "anonymous";
const std::string Pass = "me@example.com";

// Must equal the worker's status text exactly, since the tests also count it to see how often a
// job connected afresh.
std::string Connecting(const FakeFtpServer& server) {
  return "Connecting to 127.0.0.1:" + std::to_string(server.Port());
}

// Matches the start of each line as the client sent it, with case: "user", "pass", "cwd", "port"
// and "quit" come in lower case, "TYPE", "EPSV" and "RETR" in upper case.
std::size_t CountCommands(const FakeFtpServer& server, const std::string& prefix) {
  auto commands = server.Commands();
  return std::count_if(commands.begin(), commands.end(),
                       [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
}

bool Contains(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TFtpLogin TestLogin(uint32_t port) {
  return {.Host = Host, .Port = port, .User = User, .Password = Pass};
}

// A queued record for the test login on 127.0.0.1.
TQueueItem Job(int port, const std::string& dir, const std::string& name, const std::string& local,
               uint64_t size) {
  return {.RemoteName = name,
          .RemoteDir = dir,
          .LocalName = local,
          .Size = size,
          .Login = TestLogin(port)};
}

class QueueWorkerTest : public testing::Test {
protected:
  void SetUp() override {
    Server.AddFile("/pub/a.txt", std::string(3000, 'a'));
    Server.AddFile("/pub/b.txt", "bee");
    Server.AddDir("/incoming");
  }
  void TearDown() override { EXPECT_TRUE(Window.WaitForDone(0)); }

  void Download(const FakeFtpServer& server, const std::string& name, uint64_t size,
                const std::string& dir = "/pub") {
    Window.Download(Job(server.Port(), dir, name, Local.File(name), size));
  }

  TempDir Local;
  FakeFtpServer Server;
  FakeFtpServer Other;
  EngineWindow Window;
};

TEST_F(QueueWorkerTest, DownloadPostsItsTextsThenDone) {
  Download(Server, "a.txt", 3000);
  ASSERT_TRUE(Window.WaitForDone(1));
  EXPECT_EQ(ReadWholeFile(Local.File("a.txt")), std::string(3000, 'a'));
  // Under 500 ms: no progress text between the start text and the end one.
  auto statuses = Window.Statuses();
  ASSERT_EQ(statuses.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(statuses.begin(), statuses.begin() + 2),
            (std::vector<std::string>{Connecting(Server), "Downloading 'a.txt'"}));
  EXPECT_TRUE(statuses[2].starts_with("Downloaded 'a.txt' (2 kb in 0.")) << statuses[2];
  EXPECT_EQ(Window.Dones(), std::vector<uint32_t>{PackDone(true, true)});
  EXPECT_TRUE(Window.Errors().empty());
  auto commands = Server.Commands();
  ASSERT_GE(commands.size(), 6u);
  EXPECT_EQ(
      std::vector<std::string>(commands.begin(), commands.begin() + 4),
      (std::vector<std::string>{"FEAT", "user anonymous", "pass me@example.com", "cwd /pub"}));
  // The time is asked together with the data connection's command (the fake
  // knows no MDTM).
  EXPECT_EQ(commands.back(), "RETR a.txt");
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "MDTM a.txt"), 1);
}

TEST_F(QueueWorkerTest, TransferStatusesCarryTheBytesForAProgressBar) {
  Download(Server, "a.txt", 3000);
  ASSERT_TRUE(Window.WaitForDone(1));
  std::vector<TQueueNotify> statuses;
  for (const TQueueNotify& event : Window.Events())
    if (event.WParam == QN_STATUS)
      statuses.push_back(event);
  ASSERT_EQ(statuses.size(), 3u);
  // Only the text that starts the transfer carries numbers, 0 of 3000. Connecting has nothing to
  // measure yet, and the end text no longer needs a bar.
  EXPECT_FALSE(statuses[0].Progress) << "connecting";
  EXPECT_TRUE(statuses[1].Progress);
  EXPECT_EQ(statuses[1].BytesDone, 0u);
  EXPECT_EQ(statuses[1].BytesTotal, 3000u);
  EXPECT_FALSE(statuses[2].Progress) << "the end text";
}

TEST_F(QueueWorkerTest, TheWorkerLogsItsControlLinesTaggedWithThePasswordMasked) {
  // Created before the first job so that it also receives the lines of the login.
  NetLogRecorder log;
  Download(Server, "a.txt", 3000);
  ASSERT_TRUE(Window.WaitForDone(1));
  // This file does not exist on the server; the job is there to produce the "worker !" line for a
  // refusal.
  Download(Server, "nope.txt", 10);
  ASSERT_TRUE(Window.WaitForDone(2));
  auto lines = log.Lines();
  for (const char* expected :
       {"worker > user anonymous", "worker > pass ****", "worker > cwd /pub", "worker > RETR a.txt",
        "worker ! nope.txt: No such file or directory"})
    EXPECT_TRUE(Contains(lines, expected)) << expected;
  EXPECT_TRUE(Contains(lines, "worker * Connected to 127.0.0.1:" + std::to_string(Server.Port())));
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
    return line.starts_with("worker < 230");
  }));
  // Searches all lines for the password itself, so it would also turn up outside the masked "pass"
  // line.
  for (const std::string& line : lines)
    EXPECT_EQ(line.find(Pass), std::string::npos) << line;
}

TEST_F(QueueWorkerTest, UploadStoresTheFileAndReportsAnUploadJob) {
  WriteWholeFile(Local.File("up.bin"), "upload me");
  Window.Upload(Job(Server.Port(), "/incoming", "up.bin", Local.File("up.bin"), 9));
  ASSERT_TRUE(Window.WaitForDone(1));
  EXPECT_EQ(Server.File("/incoming/up.bin"), "upload me");
  auto statuses = Window.Statuses();
  ASSERT_EQ(statuses.size(), 3u);
  EXPECT_EQ(statuses[1], "Uploading 'up.bin'");
  EXPECT_TRUE(statuses[2].starts_with("Uploaded 'up.bin' (9 bytes in 0.")) << statuses[2];
  EXPECT_EQ(Window.Dones(), std::vector<uint32_t>{PackDone(true, false)});
}

// A reused connection already in the job's folder and in binary mode goes
// straight to the passive command; one in another folder changes folder first.
TEST_F(QueueWorkerTest, SecondJobOnTheSameServerReusesTheParkedConnection) {
  struct Case {
    const char* Dir;
    std::vector<std::string> SecondJob;
  };
  const Case cases[] = {{"/pub", {"EPSV", "RETR b.txt"}},
                        {"/other", {"cwd /other", "EPSV", "RETR b.txt"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Dir);
    FakeFtpServer server;
    server.AddFile("/pub/a.txt", std::string(3000, 'a'));
    server.AddFile(std::string(c.Dir) + "/b.txt", "bee");
    EngineWindow window;
    window.Download(Job(server.Port(), "/pub", "a.txt", Local.File("a.txt"), 3000));
    ASSERT_TRUE(window.WaitForDone(1));
    const auto firstJob = static_cast<std::ptrdiff_t>(server.Commands().size());
    window.Download(Job(server.Port(), c.Dir, "b.txt", Local.File("b.txt"), 3));
    ASSERT_TRUE(window.WaitForDone(2));
    EXPECT_EQ(ReadWholeFile(Local.File("b.txt")), "bee");
    EXPECT_EQ(server.Connections(), 1);
    auto commands = server.Commands();
    EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + 3),
              (std::vector<std::string>{"FEAT", "user anonymous", "pass me@example.com"}));
    std::vector<std::string> second(commands.begin() + firstJob, commands.end());
    EXPECT_EQ(second, c.SecondJob);
    EXPECT_EQ(CountCommands(server, "TYPE I"), 1u);
    auto statuses = window.Statuses();
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), Connecting(server)), 1);
    // The second case finds the first one's b.txt there and saves beside it.
    const std::string saved = &c == &cases[0] ? "" : "as 'b(2).txt' ";
    EXPECT_TRUE(statuses.back().starts_with("Downloaded 'b.txt' " + saved + "(3 bytes in "))
        << statuses.back();
  }
}

TEST_F(QueueWorkerTest, JobToAnotherServerQuitsTheParkedConnection) {
  Other.AddFile("/pub/c.txt", "sea");
  Download(Server, "a.txt", 3000);
  ASSERT_TRUE(Window.WaitForDone(1));
  Download(Other, "c.txt", 3);
  ASSERT_TRUE(Window.WaitForDone(2));
  EXPECT_EQ(ReadWholeFile(Local.File("c.txt")), "sea");
  // WaitForDone covers the job on Other, not the moment at which Server reads its quit, so this is
  // polled.
  ASSERT_TRUE(WaitUntil([&] { return CountCommands(Server, "quit") == 1; }));
  EXPECT_EQ(CountCommands(Other, "user "), 1u);
  EXPECT_EQ(CountCommands(Other, "quit"), 0u); // now the parked one
}

// Each job's connection runs in its record's mode; one parked in the other
// mode is not reused.
TEST_F(QueueWorkerTest, JobsFollowTheirModeAndAParkedConnectionOfTheOtherIsNotReused) {
  TQueueItem passive = Job(Server.Port(), "/pub", "a.txt", Local.File("a.txt"), 3000);
  TQueueItem active = Job(Server.Port(), "/pub", "b.txt", Local.File("b.txt"), 3);
  active.Login.Passive = false;
  Server.SetConcurrent(true); // the parked session stays open beside the new one
  Window.Download(passive);
  ASSERT_TRUE(Window.WaitForDone(1));
  Window.Download(active);
  ASSERT_TRUE(Window.WaitForDone(2));
  EXPECT_EQ(ReadWholeFile(Local.File("b.txt")), "bee");
  EXPECT_EQ(Server.Connections(), 2);
  EXPECT_EQ(CountCommands(Server, "EPSV"), 1u);
  EXPECT_EQ(CountCommands(Server, "port "), 1u);
  EXPECT_TRUE(WaitUntil([&] { return CountCommands(Server, "quit") == 1; }))
      << "the passive one made way";
  EXPECT_EQ(Window.Queue.ParkedCount(active.Login), 1) << "the active one is parked";
  EXPECT_EQ(Window.Queue.ParkedCount(passive.Login), 0);
}

TEST_F(QueueWorkerTest, StopDuringConnectTakesEffectAtTheFirstBlock) {
  const std::size_t size = 512 * 1024;
  Server.AddFile("/pub/big.bin", std::string(size, 'x'));
  std::atomic<bool> release{false};
  Server.SetHandler("USER", [&](FakeFtpSession& session, const std::string& argument) {
    WaitUntil([&] { return release.load(); });
    session.Server().RunDefault(session, "USER", argument);
  });
  Download(Server, "big.bin", size);
  ASSERT_TRUE(Server.WaitForCommands(1));
  Window.Queue.StopAll();
  release = true;
  ASSERT_TRUE(Window.WaitForDone(1));
  // The job went on to the transfer and stopped there: ended, not completed.
  EXPECT_TRUE(Contains(Window.Statuses(), "Downloading 'big.bin'"));
  EXPECT_EQ(CountCommands(Server, "RETR big.bin"), 1u);
  EXPECT_EQ(Window.Dones(), std::vector<uint32_t>{PackDone(false, true)});
  EXPECT_TRUE(Window.Errors().empty());
  EXPECT_LT(GetFileSize64(Local.File("big.bin")), static_cast<int64_t>(size));
}

struct FailCase {
  const char* Name;
  bool Upload;
  const char* Dir;
  const char* RemoteName;
  // The full text of the error box: a heading, two carriage returns and the failure's own message.
  const char* Error;
};

class QueueFailureTest : public QueueWorkerTest, public testing::WithParamInterface<FailCase> {};

TEST_P(QueueFailureTest, ErrorBoxComesBeforeDoneWithCompletedZero) {
  const FailCase& c = GetParam();
  if (c.Upload)
    Window.Upload(Job(Server.Port(), c.Dir, c.RemoteName, Local.File("missing-local"), 0));
  else
    Download(Server, c.RemoteName, 10, c.Dir);
  // The batch's end comes after the job's.
  ASSERT_TRUE(WaitUntil([&] {
    auto events = Window.Events();
    return !events.empty() && events.back().WParam == QN_BATCH;
  }));
  auto events = Window.Events();
  events.pop_back();
  ASSERT_GE(events.size(), 3u);
  const auto& last = events[events.size() - 1];
  const auto& box = events[events.size() - 2];
  const auto& cleared = events[events.size() - 3];
  EXPECT_EQ(cleared.WParam, QN_STATUS);
  EXPECT_EQ(cleared.Text, std::string(c.Error).substr(std::string(c.Error).rfind('\r') + 1))
      << "the first line of the failure's own message";
  EXPECT_EQ(box.WParam, RecordingWindow::ErrorBox);
  EXPECT_EQ(box.Text, c.Error);
  EXPECT_EQ(last.WParam, QN_DONE);
  EXPECT_EQ(last.LParam, PackDone(false, !c.Upload));
  EXPECT_FALSE(FileExists(Local.File(c.RemoteName)));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, QueueFailureTest,
    testing::Values(FailCase{"MissingRemote", false, "/pub", "nope.txt",
                             "Error downloading 'nope.txt'\r\rnope.txt: No such file or directory"},
                    FailCase{"MissingDirectory", false, "/nowhere", "x.txt",
                             "Error downloading 'x.txt'\r\rCould not change directory"},
                    FailCase{"MissingLocal", true, "/incoming", "gone.bin",
                             "Error uploading 'gone.bin'\r\rFile not found"}),
    [](const testing::TestParamInfo<FailCase>& info) { return info.param.Name; });

TEST_F(QueueWorkerTest, FailedConnectReportsTheClientError) {
  Window.Download(Job(UnusedPort(), "/pub", "a.txt", Local.File("a.txt"), 3000));
  ASSERT_TRUE(Window.WaitForDone(1));
  EXPECT_EQ(Window.Errors(), std::vector<std::string>{
                                 "Error downloading 'a.txt'\r\rCould not connect to FTP server"});
  EXPECT_EQ(Window.Dones(), std::vector<uint32_t>{PackDone(false, true)});
}

// A parked connection whose server has gone: the job logs in afresh, once.
TEST_F(QueueWorkerTest, ParkedConnectionClosedWhileIdleIsReplaced) {
  Server.SetHandler("RETR", [](FakeFtpSession& session, const std::string& argument) {
    // The transfer is completed first, so the first job succeeds and parks a connection that the
    // server then closes.
    session.Server().RunDefault(session, "RETR", argument);
    session.Hangup(); // an idle session dropped by the server
  });
  Download(Server, "a.txt", 3000);
  ASSERT_TRUE(Window.WaitForDone(1));
  Download(Server, "b.txt", 3);
  ASSERT_TRUE(Window.WaitForDone(2));
  EXPECT_EQ(ReadWholeFile(Local.File("b.txt")), "bee");
  // One connection for each job: the second found the parked one dead and logged in again without
  // reporting an error.
  EXPECT_EQ(Server.Connections(), 2);
  auto statuses = Window.Statuses();
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), Connecting(Server)), 2);
  EXPECT_EQ(Window.Dones(), (std::vector<uint32_t>{PackDone(true, true), PackDone(true, true)}));
  EXPECT_TRUE(Window.Errors().empty());
}

// The first command of a reused connection: the passive command when the
// job is in the folder the connection is already in, the change of folder
// when not.
struct FirstCommand {
  const char* Dir;
  const char* Word;
};
// In each test that uses these rows the first job runs in /pub, so a second job there needs no
// change of folder, while one in /other starts with it.
const FirstCommand FirstCommands[] = {{"/pub", "EPSV"}, {"/other", "CWD"}};

TEST_F(QueueWorkerTest, ParkedConnectionDyingAtItsFirstCommandIsReplacedOnce) {
  for (const auto& first : FirstCommands) {
    for (bool alwaysDies : {false, true}) {
      SCOPED_TRACE(std::string(first.Word) + (alwaysDies ? ", dies every time" : ", dies once"));
      FakeFtpServer server;
      server.AddFile("/pub/b.txt", "bee");
      server.AddFile(std::string(first.Dir) + "/b.txt", "bee");
      std::atomic<int> seen{0};
      server.SetHandler(first.Word, [&](FakeFtpSession& session, const std::string& argument) {
        int n = ++seen;
        if (n == 2 || (alwaysDies && n > 2))
          session.Hangup(); // no reply: the connection just ends
        else
          session.Server().RunDefault(session, first.Word, argument);
      });
      ::unlink(Local.File("2.txt").c_str()); // left by the case before
      EngineWindow window;
      window.Download(Job(server.Port(), "/pub", "b.txt", Local.File("1.txt"), 3));
      ASSERT_TRUE(window.WaitForDone(1));
      window.Download(Job(server.Port(), first.Dir, "b.txt", Local.File("2.txt"), 3));
      ASSERT_TRUE(window.WaitForDone(2));
      // Dying every time, the job is tried twice more, each time on a fresh log-in.
      EXPECT_EQ(server.Connections(), alwaysDies ? 4 : 2);
      EXPECT_EQ(seen, alwaysDies ? 5 : 3);
      if (alwaysDies) {
        EXPECT_EQ(window.Errors(),
                  std::vector<std::string>{"Error downloading 'b.txt'\r\rServer not responding"});
        EXPECT_EQ(window.Dones().back(), PackDone(false, true));
        EXPECT_FALSE(FileExists(Local.File("2.txt")));
      } else {
        EXPECT_EQ(ReadWholeFile(Local.File("2.txt")), "bee");
        EXPECT_TRUE(window.Errors().empty());
        EXPECT_EQ(window.Dones().back(), PackDone(true, true));
      }
    }
  }
}

// A session that is still open but no longer answered (a firewall that
// dropped it, a server that stopped serving it) counts as dead as well.
TEST_F(QueueWorkerTest, ParkedConnectionLeftUnansweredIsReplacedOnce) {
  // The silent session must not cost the whole time-out of 10 s.
  for (const auto& first : FirstCommands) {
    SCOPED_TRACE(first.Word);
    FakeFtpServer server;
    server.AddFile("/pub/a.txt", std::string(3000, 'a'));
    server.AddFile(std::string(first.Dir) + "/b.txt", "bee");
    std::atomic<int> seen{0};
    server.SetHandler(first.Word, [&](FakeFtpSession& session, const std::string& argument) {
      if (++seen != 2)
        session.Server().RunDefault(session, first.Word, argument);
    });
    EngineWindow window(10);
    window.Download(Job(server.Port(), "/pub", "a.txt", Local.File("a.txt"), 3000));
    ASSERT_TRUE(window.WaitForDone(1));
    window.Download(Job(server.Port(), first.Dir, "b.txt", Local.File("b.txt"), 3));
    ASSERT_TRUE(window.WaitForDone(2, 5000));
    EXPECT_EQ(ReadWholeFile(Local.File("b.txt")), "bee");
    EXPECT_EQ(server.Connections(), 2);
    EXPECT_EQ(seen, 3);
    EXPECT_TRUE(window.Errors().empty());
  }
}

// A server that takes no more data: the stop must not wait for the stall limit.
TEST_F(QueueWorkerTest, StopEndsAnUploadToAServerThatStoppedReading) {
  // Stall limit two minutes, far past the wait below: only the stop can end it.
  Window.Queue.SetResponseTimeout(60);
  const std::string local = Local.File("huge.bin");
  {
    int fd = ::open(local.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 256 << 20), 0); // sparse: more than the socket buffers
    ::close(fd);
  }
  std::atomic<bool> stalled{false};
  Server.SetHandler("STOR", [&](FakeFtpSession& session, const std::string&) {
    session.Reply("150 Ok to send data");
    auto data = session.ConnectData();
    if (!data)
      return session.Reply("425 Can't open data connection");
    stalled = true;
    // Read nothing; a byte sent now and then fails once the client has
    // closed its end.
    auto deadline = std::chrono::steady_clock::now() + 90s;
    while (std::chrono::steady_clock::now() < deadline &&
           ::send(data->Fd(), "!", 1, MSG_NOSIGNAL) == 1)
      std::this_thread::sleep_for(20ms);
    session.Reply("426 Connection closed; transfer aborted");
  });
  Window.Upload(Job(Server.Port(), "/incoming", "huge.bin", local, 256u << 20));
  ASSERT_TRUE(WaitUntil([&] { return stalled.load(); }));
  std::this_thread::sleep_for(300ms); // let the buffers fill
  Window.Queue.StopAll();
  ASSERT_TRUE(Window.WaitForDone(1, 30000));
  EXPECT_EQ(Window.Dones(), std::vector<uint32_t>{PackDone(false, false)});
  EXPECT_TRUE(Window.Errors().empty());
}

TEST_F(QueueWorkerTest, NullWindowPostsNothingAndStillFinishes) {
  TTransferQueue queue(nullptr);
  queue.AddBatch({Job(Server.Port(), "/pub", "b.txt", Local.File("b.txt"), 3)});
  ASSERT_TRUE(WaitUntil([&] { return queue.Idle(); }));
  EXPECT_EQ(ReadWholeFile(Local.File("b.txt")), "bee");
}

// A reused connection refused at its first command (a server that has
// dropped the session's log-in, or is closing it) is replaced once.
TEST_F(QueueWorkerTest, ParkedConnectionRefusedAtItsFirstCommandIsReplacedOnce) {
  for (const auto& first : FirstCommands) {
    for (const char* refusal : {"530 Not logged in", "421 Service not available"}) {
      SCOPED_TRACE(std::string(first.Word) + ": " + refusal);
      FakeFtpServer server;
      server.AddFile("/pub/b.txt", "bee");
      server.AddFile(std::string(first.Dir) + "/b.txt", "bee");
      std::atomic<int> seen{0};
      server.SetHandler(first.Word, [&](FakeFtpSession& session, const std::string& argument) {
        if (++seen == 2)
          session.Reply(refusal);
        else
          session.Server().RunDefault(session, first.Word, argument);
      });
      EngineWindow window;
      window.Download(Job(server.Port(), "/pub", "b.txt", Local.File("1.txt"), 3));
      ASSERT_TRUE(window.WaitForDone(1));
      window.Download(Job(server.Port(), first.Dir, "b.txt", Local.File("2.txt"), 3));
      ASSERT_TRUE(window.WaitForDone(2));
      EXPECT_EQ(ReadWholeFile(Local.File("2.txt")), "bee");
      EXPECT_TRUE(window.Errors().empty());
      EXPECT_EQ(server.Connections(), 2);
      EXPECT_EQ(seen, 3);
    }
  }
}

// A connection on which a reply did not come is closed, never parked: the
// next job logs in afresh instead of reading a late reply as its own.
TEST_F(QueueWorkerTest, ConnectionLeftWithoutAReplyIsNotParked) {
  std::atomic<int> retrs{0};
  Server.SetHandler("RETR", [&](FakeFtpSession& session, const std::string& argument) {
    if (++retrs > 1)
      return session.Server().RunDefault(session, "RETR", argument);
    session.Reply("150 Opening");
    auto data = session.ConnectData();
    FakeFtpSession::SendData(*data, "bee");
    data->Close(); // and no final reply
  });
  Download(Server, "b.txt", 3);
  ASSERT_TRUE(Window.WaitForDone(1));
  // The reply that never came is a lost connection: the second try logs in afresh.
  EXPECT_TRUE(Window.Errors().empty());
  EXPECT_EQ(Window.Queue.Finished().back().Tries, 2);
  EXPECT_EQ(ReadWholeFile(Local.File("b.txt")), "bee");
  EXPECT_EQ(Server.Connections(), 2);
  Download(Server, "a.txt", 3000);
  ASSERT_TRUE(Window.WaitForDone(2));
  EXPECT_EQ(ReadWholeFile(Local.File("a.txt")), std::string(3000, 'a'));
  EXPECT_EQ(Server.Connections(), 2) << "the good connection was parked";
  EXPECT_EQ(Window.Dones().back(), PackDone(true, true));
}

// A download that brought fewer bytes than the listing showed was cut short:
// it fails and its file goes. More than listed is fine (the file grew).
TEST_F(QueueWorkerTest, DownloadShorterThanListedFails) {
  // The record claims 5000 bytes while the server's file holds 3000.
  Download(Server, "a.txt", 5000);
  ASSERT_TRUE(Window.WaitForDone(1));
  EXPECT_EQ(Window.Errors(),
            std::vector<std::string>{
                "Error downloading 'a.txt'\r\rDownload incomplete: received 3000 of 5000 bytes"});
  EXPECT_FALSE(FileExists(Local.File("a.txt")));
  EXPECT_EQ(Window.Dones(), std::vector<uint32_t>{PackDone(false, true)});
  // The record claims 1 byte and 3 arrive, which is accepted.
  Download(Server, "b.txt", 1);
  ASSERT_TRUE(Window.WaitForDone(2));
  EXPECT_EQ(ReadWholeFile(Local.File("b.txt")), "bee");
  // Still the one error from the first job.
  EXPECT_EQ(Window.Errors().size(), 1u);
}

// A stop must not wait out a silent server's time-outs (the data connection,
// then the final reply), also when it was asked for before the transfer began.
// Those time-outs are far longer than the wait for the end.
TEST_F(QueueWorkerTest, StopOfATransferWaitingOnASilentServerDoesNotWaitOutItsTimeOuts) {
  for (bool beforeTransfer : {false, true}) {
    SCOPED_TRACE(beforeTransfer ? "stopped while logging in" : "stopped while waiting");
    FakeFtpServer server;
    server.AddFile("/pub/a.txt", "abc");
    std::atomic<bool> release{!beforeTransfer};
    std::atomic<bool> waiting{false};
    server.SetHandler("USER", [&](FakeFtpSession& session, const std::string& argument) {
      WaitUntil([&] { return release.load(); }, 10s);
      session.Server().RunDefault(session, "USER", argument);
    });
    server.SetHandler("RETR", [&](FakeFtpSession& session, const std::string&) {
      session.Reply("150 Opening"); // and then nothing at all
      waiting = true;
    });
    EngineWindow window(60);
    window.Download(Job(server.Port(), "/pub", "a.txt", Local.File("s.txt"), 3));
    if (beforeTransfer) {
      ASSERT_TRUE(server.WaitForCommands(1));
      window.Queue.StopAll();
      release = true;
    } else {
      ASSERT_TRUE(WaitUntil([&] { return waiting.load(); }));
      std::this_thread::sleep_for(300ms);
      window.Queue.StopAll();
    }
    ASSERT_TRUE(window.WaitForDone(1, 20000));
    // A stopped job is not a completed one.
    EXPECT_EQ(window.Dones(), std::vector<uint32_t>{PackDone(false, true)});
    EXPECT_TRUE(window.Errors().empty());
    EXPECT_FALSE(FileExists(Local.File("s.txt")));
  }
}

// A directory learned from a PWD reply with control bytes in it is never
// sent: the job fails before its cwd.
TEST_F(QueueWorkerTest, DirectoryWithControlCharactersIsNotSent) {
  // \x1b is 27 and \x07 is 7, both below the limit of 32 named in the error text.
  Download(Server, "a.txt", 3000, "/pub\x1b[2J\x07");
  ASSERT_TRUE(Window.WaitForDone(1));
  EXPECT_EQ(Window.Errors(), std::vector<std::string>{
                                 "Error downloading 'a.txt'\r\rA name or password holds a control "
                                 "character (below 32, or 127) and was not sent"});
  // The login itself may go through; what must not reach the server is the folder name, nor any
  // transfer after it.
  EXPECT_EQ(CountCommands(Server, "cwd"), 0u);
  EXPECT_EQ(CountCommands(Server, "RETR"), 0u);
}

} // namespace
