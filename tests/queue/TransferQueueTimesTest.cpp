// Copies through the engine keep the time of the file they copy: a download
// takes the listing's exact time or asks MDTM, an upload sets the server's
// with MFMT where it is listed. A server that will not leaves the copy as it
// is, the job done.
#include "ExternalServer.h"
#include "FakeFtpServer.h"
#include "NetLogRecorder.h"
#include "QueueTestSupport.h"
#include "TempDir.h"
#include "VsftpdServer.h"
#include "net/FTPSocket.h"
#include "net/FileTimes.h"
#include "net/MlsdParser.h"
#include "net/ServerHints.h"
#include "queue/QueueFile.h"
#include "queue/TransferQueue.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <random>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr int64_t ServerTime = 1234567890;
constexpr int64_t LocalTime = 1000000000;

void SetTime(const std::string& path, int64_t seconds) {
  const utimbuf times{static_cast<time_t>(seconds), static_cast<time_t>(seconds)};
  ASSERT_EQ(::utime(path.c_str(), &times), 0) << path;
}

std::size_t Count(const NetLogRecorder& log, const std::string& start) {
  const auto lines = log.Lines();
  return static_cast<std::size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const auto& line) { return line.rfind(start, 0) == 0; }));
}

// One engine slot; each job waited for before the next is queued.
class TimesQueue {
public:
  explicit TimesQueue(bool keepTimes) {
    FQueue.SetSlots(1);
    FQueue.SetResponseTimeout(5);
    TTransferPolicy policy;
    policy.KeepTimes = keepTimes;
    FQueue.SetPolicy(policy);
    FQueue.SetServerHints(&FHints);
  }
  TJobView Run(TQueueItem job) {
    FQueue.AddBatch({std::move(job)});
    EXPECT_TRUE(WaitUntil([&] { return FQueue.Idle(); }, 20s));
    return FQueue.Finished().back();
  }

private:
  // Its own: what a server on a reused port was found to lack is not known here.
  TServerHints FHints;
  TTransferQueue FQueue{nullptr};
};

TQueueItem Job(TTransferKind kind, const TFtpLogin& login, const std::string& remote,
               const std::string& local) {
  return {.Kind = kind,
          .RemoteName = remote,
          .RemoteDir = "/pub",
          .LocalName = local,
          .Size = kind == TTransferKind::Download ? 5u : 0u,
          .Login = login};
}

// The row the file list would show for `name`, from a listing of /pub.
TFileItem ListedRow(const TFtpLogin& login, const std::string& name) {
  TFTPSocket ftp;
  ftp.Login = login;
  ftp.ResponseTimeout = 5;
  TFileItem found;
  ftp.OnListItem = [&](TFTPSocket& sender, const std::string& line) {
    TFileItem item;
    if (ParseListedLine(line, sender.ListedByMlsd(), item) && item.Name == name)
      found = item;
  };
  ftp.Open();
  ftp.EnterDir("/pub");
  ftp.List();
  ftp.Close();
  return found;
}

TQueueItem DownloadOf(const TFileItem& row, const TFtpLogin& login, const std::string& local) {
  TQueueItem job = Job(TTransferKind::Download, login, row.Name, local);
  job.TakeListedTime(row);
  return job;
}

// pyftpdlib lists by MLSD and offers MFMT: the listing's time is taken
// without a question, a job without one (as restored from the queue file)
// asks MDTM, an upload sets the server's time; with KeepTimes off nothing is
// asked and the copies have the time they were made.
TEST(TransferQueueTimesTest, PyftpdlibCopiesKeepTheirTimesToTheSecond) {
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep ? "KeepTimes on" : "KeepTimes off");
    TempDir root, home, local;
    std::filesystem::create_directories(home.File("pub"));
    WriteWholeFile(home.File("pub/a.bin"), "aaaaa");
    SetTime(home.File("pub/a.bin"), ServerTime);
    WriteWholeFile(local.File("up.bin"), "uuuuu");
    SetTime(local.File("up.bin"), LocalTime);
    const std::string password = "pw" + std::to_string(std::random_device()());
    auto server = StartFtpServer(
        root.Path(), {"--user", "tester", "--password", password, "--home", home.Path()});
    ASSERT_TRUE(server && server->Running()) << "pyftpdlib did not start";
    const TFtpLogin login{.Host = "127.0.0.1",
                          .Port = static_cast<uint32_t>(server->Port()),
                          .Kind = TLoginKind::Named,
                          .User = "tester",
                          .Password = password};
    const TFileItem row = ListedRow(login, "a.bin");
    ASSERT_TRUE(row.ModifiedExact) << "an MLSD listing's time is to the second";
    ASSERT_EQ(row.Modified, std::optional<int64_t>(ServerTime));

    NetLogRecorder log;
    TimesQueue queue(keep);
    EXPECT_EQ(queue.Run(DownloadOf(row, login, local.File("listed.bin"))).State, TJobState::Done);
    EXPECT_EQ(Count(log, "worker > MDTM"), 0u) << "the listing's exact time needs no question";
    TQueueItem restored = DownloadOf(row, login, local.File("restored.bin"));
    restored.RemoteTimeExact = false;
    EXPECT_EQ(queue.Run(restored).State, TJobState::Done);
    EXPECT_EQ(Count(log, "worker > MDTM a.bin"), keep ? 1u : 0u);
    EXPECT_EQ(queue.Run(Job(TTransferKind::Upload, login, "up.bin", local.File("up.bin"))).State,
              TJobState::Done);
    EXPECT_EQ(Count(log, "worker > MFMT " + FormatFactTime(LocalTime) + " up.bin"), keep ? 1u : 0u);

    EXPECT_EQ(ReadWholeFile(local.File("restored.bin")), "aaaaa");
    EXPECT_EQ(ReadWholeFile(home.File("pub/up.bin")), "uuuuu");
    for (const std::string& copy : {local.File("listed.bin"), local.File("restored.bin")})
      EXPECT_EQ(LocalModTime(copy) == ServerTime, keep) << copy;
    EXPECT_EQ(LocalModTime(home.File("pub/up.bin")) == LocalTime, keep);
  }
}

// vsftpd lists by LIST (a time to the minute at best) and has MDTM but no
// MFMT: the download asks MDTM and keeps the time, the upload is done and
// its time left to the server.
TEST(TransferQueueTimesTest, VsftpdKeepsDownloadTimesAndLeavesUploadsAlone) {
  VsftpdServer server({.Tls = false});
  SKIP_WITHOUT_VSFTPD(server);
  VsftpdServer::LogOnFailure showLog(server);
  TempDir local;
  std::filesystem::create_directories(server.AnonDir() + "/pub");
  WriteWholeFile(server.AnonDir() + "/pub/b.bin", "bbbbb");
  SetTime(server.AnonDir() + "/pub/b.bin", ServerTime);
  WriteWholeFile(local.File("up.bin"), "uuuuu");
  SetTime(local.File("up.bin"), LocalTime);
  const TFtpLogin login{.Host = "127.0.0.1",
                        .Port = static_cast<uint32_t>(server.Port()),
                        .User = "anonymous",
                        .Password = "me@example.com"};
  const TFileItem row = ListedRow(login, "b.bin");
  ASSERT_EQ(row.Name, "b.bin");
  EXPECT_FALSE(row.ModifiedExact);

  NetLogRecorder log;
  TimesQueue queue(true);
  EXPECT_EQ(queue.Run(DownloadOf(row, login, local.File("b.bin"))).State, TJobState::Done);
  EXPECT_EQ(Count(log, "worker > MDTM b.bin"), 1u);
  EXPECT_EQ(LocalModTime(local.File("b.bin")), ServerTime);

  TQueueItem upload = Job(TTransferKind::Upload, login, "up.bin", local.File("up.bin"));
  upload.RemoteDir = "/upload";
  const TJobView done = queue.Run(upload);
  EXPECT_EQ(done.State, TJobState::Done) << done.Status;
  EXPECT_EQ(ReadWholeFile(server.AnonDir() + "/upload/up.bin"), "uuuuu");
  EXPECT_EQ(Count(log, "worker > MFMT"), 0u) << "MFMT only where the server lists it";
}

// A server that refuses the question: the copy stays, the job is done and
// the log says so; a server that knows no such command is told of once per
// login and not asked again, a refusal for one file is told for each.
TEST(TransferQueueTimesTest, ARefusedTimeLeavesTheCopyAndIsLoggedOnce) {
  struct TCase {
    const char* Name;
    TTransferKind Kind;
    std::string Command; // the question, as the log shows it
    std::string Reply;
    std::size_t Asked; // of two jobs
    std::string Logged;
  };
  const TCase cases[] = {
      {"no MDTM", TTransferKind::Download, "worker > MDTM", "502 Command not implemented", 1,
       "worker * The server knows no MDTM"},
      {"no time for the file", TTransferKind::Download, "worker > MDTM",
       "550 Could not get file modification time.", 2,
       "worker * The server did not tell the time of 'c.bin'"},
      {"MFMT listed but refused", TTransferKind::Upload, "worker > MFMT", "550 Not allowed.", 2,
       "worker * The server did not take the time of 'c.bin'"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    FakeFtpServer server;
    server.AddDir("/pub");
    server.AddFile("/pub/c.bin", "ccccc");
    server.SetReply("FEAT", {"211-Features:", " MDTM", " MFMT", "211 End"});
    server.SetReply(c.Command.substr(c.Command.size() - 4), {c.Reply});
    TempDir local;
    WriteWholeFile(local.File("c.bin"), "ccccc");
    const TFtpLogin login{.Host = "127.0.0.1",
                          .Port = static_cast<uint32_t>(server.Port()),
                          .User = "anonymous",
                          .Password = "me@example.com"};
    NetLogRecorder log;
    TimesQueue queue(true);
    for (const char* name : {"first.bin", "second.bin"}) {
      const std::string localName =
          c.Kind == TTransferKind::Download ? local.File(name) : local.File("c.bin");
      const TJobView job = queue.Run(Job(c.Kind, login, "c.bin", localName));
      EXPECT_EQ(job.State, TJobState::Done) << job.Status;
      EXPECT_EQ(ReadWholeFile(localName), "ccccc");
    }
    EXPECT_EQ(Count(log, c.Command), c.Asked);
    EXPECT_EQ(Count(log, c.Logged), c.Asked);
  }
}

// On a parked connection the first reply has a short limit; the time asked
// along with it has the whole response time: a server slow to answer MDTM
// costs no second log-in.
TEST(TransferQueueTimesTest, ASlowTimeOnAParkedConnectionIsWaitedFor) {
  FakeFtpServer server;
  server.AddDir("/pub");
  server.AddFile("/pub/c.bin", "ccccc");
  std::atomic<int> asked{0};
  server.SetHandler("MDTM", [&](FakeFtpSession& session, const std::string&) {
    if (++asked == 2)
      std::this_thread::sleep_for(2500ms);
    session.Reply("213 " + FormatFactTime(ServerTime));
  });
  TempDir local;
  const TFtpLogin login{.Host = "127.0.0.1",
                        .Port = static_cast<uint32_t>(server.Port()),
                        .User = "anonymous",
                        .Password = "me@example.com"};
  TimesQueue queue(true);
  for (const char* name : {"first.bin", "second.bin"}) {
    const TJobView job = queue.Run(Job(TTransferKind::Download, login, "c.bin", local.File(name)));
    EXPECT_EQ(job.State, TJobState::Done) << job.Status;
    EXPECT_EQ(LocalModTime(local.File(name)), ServerTime) << name;
  }
  const auto commands = server.Commands();
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "user anonymous"), 1);
}

// The queue file keeps the listed time but not that it was exact: a
// restored download asks the server, whose file may have changed since.
// Lines of the forms before it still read; a time that is no number does not.
TEST(TransferQueueTimesTest, TheQueueFileKeepsTheListedTime) {
  TQueueItem item = Job(TTransferKind::Download,
                        {.Host = "example.org", .Port = 21, .User = "anonymous", .Password = ""},
                        "a.bin", "/home/me/a.bin");
  item.RemoteTime = ServerTime;
  item.RemoteTimeExact = true;
  const std::string line = QueueLine(item);
  TQueueItem back;
  ASSERT_TRUE(ParseQueueLine(line, back));
  EXPECT_EQ(back.RemoteTime, item.RemoteTime);
  EXPECT_FALSE(back.RemoteTimeExact);

  item.RemoteTime = std::nullopt;
  ASSERT_TRUE(ParseQueueLine(QueueLine(item), back));
  EXPECT_EQ(back.RemoteTime, std::nullopt);
  ASSERT_TRUE(ParseQueueLine(line.substr(0, line.rfind('\t')), back)) << "an older line";
  EXPECT_EQ(back.RemoteTime, std::nullopt);
  EXPECT_EQ(back.RemoteName, "a.bin");
  EXPECT_FALSE(ParseQueueLine(line.substr(0, line.rfind('\t')) + "\t12:30", back));
}

} // namespace
