// A transfer whose target is there already: each answer of the settings for
// downloads (the local name) and uploads (a name in the server's folder)
// against pyftpdlib, and the question with "Apply to the rest of this batch".
#include "ExternalServer.h"
#include "FakeFtpServer.h"
#include "NetLogRecorder.h"
#include "QueueTestSupport.h"
#include "TempDir.h"
#include "net/FileTimes.h"
#include "queue/QueueFile.h"
#include "queue/TransferQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>

namespace {

using namespace std::chrono_literals;

// 204803 bytes, so the 1000-byte beginning used by the resume cases leaves 203803 still to come.
const std::string Contents = Pattern(200 * 1024 + 3);
const std::string Old = "an older file of the same name\n";
// The server's file was changed then; local files an hour either side.
const int64_t ServerTime = 1700000000;
const int64_t Earlier = ServerTime - 3600;
const int64_t Later = ServerTime + 3600;

// The time is set after the contents, since writing the file would move its modification time to
// now.
void Write(const std::string& path, const std::string& contents, int64_t time) {
  WriteWholeFile(path, contents);
  SetLocalModTime(path, time);
}

// True when a logged line begins with "worker > " and the command. It is a prefix match: "RETR"
// finds a RETR of any file, while "MDTM file.bin" also pins the name.
bool Sent(const NetLogRecorder& log, const std::string& command) {
  const auto lines = log.Lines();
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.rfind("worker > " + command, 0) == 0;
  });
}

// The named login matches the --user and --password the upload tests start pyftpdlib with; the
// anonymous one leaves Kind at its default and serves the downloads.
TFtpLogin Login(int port, bool named) {
  if (named)
    return {.Host = "127.0.0.1",
            .Port = static_cast<uint32_t>(port),
            .Kind = TLoginKind::Named,
            .User = "user",
            .Password = "secret"};
  return {.Host = "127.0.0.1",
          .Port = static_cast<uint32_t>(port),
          .User = "anonymous",
          .Password = "me@example.com"};
}

// The queue gets a bare pointer to the window, so a window passed here has to outlive it. Slots,
// timeouts and policy are set before the caller adds a job, so no job starts under other settings.
// The 20 ms retry delay keeps a retried job from slowing the test.
std::unique_ptr<TTransferQueue> MakeQueue(TQueueWindow* window, const TTransferPolicy& policy,
                                          int slots = 1) {
  auto queue = std::make_unique<TTransferQueue>(window);
  queue->SetSlots(slots);
  queue->SetResponseTimeout(5);
  queue->SetRetryDelay(20ms);
  queue->SetPolicy(policy);
  return queue;
}

// Waits for an ended job as well as for Idle, because an idle queue alone does not show that the
// job ran. After a timeout the expectation fails but the test goes on, so an empty view is
// returned rather than calling back() on an empty list.
TJobView RunAlone(TTransferQueue& queue, TQueueItem item) {
  queue.AddBatch({std::move(item)});
  EXPECT_TRUE(WaitUntil([&] { return queue.Idle() && !queue.Finished().empty(); }, 20s));
  return queue.Finished().empty() ? TJobView{} : queue.Finished().back();
}

// One row of the table: what lies at the local name before the download, the setting under test,
// and what must be true afterwards.
struct TDownloadCase {
  const char* Name;
  TExistsAnswer Answer;
  std::string Existing;
  int64_t ExistingTime;
  // The time the listing showed, when it showed one.
  std::optional<int64_t> Listed;
  // What "file.bin" holds afterwards; whether "file(2).bin" holds the download.
  std::string After;
  bool Renamed;
  // The beginning of the job's end text. Rows for a finished transfer stop at "(" because what
  // follows varies from run to run.
  std::string Status;
  // A command sent for it, or one that must not be ("!MDTM").
  std::string Command;
};

// The server's folder is only read, so one server does for all rows; the local folder, log and
// queue are made anew for each, so nothing carries over from the row before.
TEST(TransferQueueExistsTest, EachAnswerForADownloadOntoAnExistingLocalFile) {
  TempDir root;
  std::filesystem::create_directories(root.File("pub"));
  Write(root.File("pub/file.bin"), Contents, ServerTime);
  auto server = StartFtpServer(root.Path());
  ASSERT_TRUE(server && server->Running()) << "pyftpdlib did not start";
  // A true beginning of the source: if REST 1000 is followed by the right bytes, the joined file
  // equals Contents, and a wrong offset shows up in the comparison.
  const std::string head = Contents.substr(0, 1000);
  // The two times in "not newer, by the listing" disagree on purpose. By MDTM the server's file is
  // an hour newer than the local one and would be downloaded; the listed time, ServerTime - 7200,
  // is an hour older than Earlier. The skip therefore shows that the listed time decided, and
  // "!MDTM" that the server was not asked.
  const TDownloadCase cases[] = {
      {"overwrite",
       TExistsAnswer::Overwrite,
       Old,
       Later,
       {},
       Contents,
       false,
       "Downloaded 'file.bin' (",
       "!MDTM"},
      {"newer, by MDTM",
       TExistsAnswer::OverwriteIfNewer,
       Old,
       Earlier,
       {},
       Contents,
       false,
       "Downloaded 'file.bin' (",
       "MDTM file.bin"},
      {"not newer, by MDTM",
       TExistsAnswer::OverwriteIfNewer,
       Old,
       Later,
       {},
       Old,
       false,
       "Skipped 'file.bin': the existing file is as new or newer",
       "MDTM file.bin"},
      {"not newer, by the listing", TExistsAnswer::OverwriteIfNewer, Old, Earlier,
       ServerTime - 7200, Old, false, "Skipped 'file.bin': the existing file is as new or newer",
       "!MDTM"},
      {"resume",
       TExistsAnswer::Resume,
       head,
       Later,
       {},
       Contents,
       false,
       "Downloaded 'file.bin' (",
       "REST 1000"},
      {"resume, nothing left",
       TExistsAnswer::Resume,
       Contents,
       Later,
       {},
       Contents,
       false,
       "Skipped 'file.bin': the existing file is as long as the source",
       "!RETR"},
      {"rename",
       TExistsAnswer::Rename,
       Old,
       Later,
       {},
       Old,
       true,
       "Downloaded 'file.bin' as 'file(2).bin' (",
       "RETR file.bin"},
      {"skip",
       TExistsAnswer::Skip,
       Old,
       Later,
       {},
       Old,
       false,
       "Skipped 'file.bin': the file exists already",
       "!RETR"},
  };
  for (const TDownloadCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir local;
    const std::string target = local.File("file.bin");
    Write(target, c.Existing, c.ExistingTime);
    // Made before the queue and once per row, so a command from an earlier row can't satisfy or
    // spoil the check at the end.
    NetLogRecorder log;
    // Only the answer's own questions: no time asked to keep.
    auto queue = MakeQueue(nullptr, {.DownloadExists = c.Answer, .KeepTimes = false});
    const TJobView job = RunAlone(*queue, {.RemoteName = "file.bin",
                                           .RemoteDir = "/pub",
                                           .LocalName = target,
                                           .Size = Contents.size(),
                                           .RemoteTime = c.Listed,
                                           .Login = Login(server->Port(), false)});
    // The expected state is read off the expected text: a row whose Status begins with "Skipped"
    // must end Skipped, the others Done.
    EXPECT_EQ(job.State, c.Status.starts_with("Skipped") ? TJobState::Skipped : TJobState::Done)
        << job.Status;
    EXPECT_EQ(job.Status.rfind(c.Status, 0), 0u) << job.Status;
    // Compared inside EXPECT_TRUE, as EXPECT_EQ would print both 200 KiB strings on a failure.
    EXPECT_TRUE(ReadWholeFile(target) == c.After);
    EXPECT_EQ(Exists(local.File("file(2).bin")), c.Renamed);
    if (c.Renamed) {
      EXPECT_TRUE(ReadWholeFile(local.File("file(2).bin")) == Contents);
    }
    // Holds for skipped rows too: neither a finished nor a refused download may leave its working
    // file behind.
    EXPECT_FALSE(Exists(local.File("file.bin.part")));
    // The comparison with '!' doubles as the substr offset. "!MDTM" gives offset 1, so "MDTM" is
    // looked for and must be absent; "MDTM file.bin" gives offset 0 and must be present.
    EXPECT_EQ(Sent(log, c.Command.substr(c.Command[0] == '!')), c.Command[0] != '!') << c.Command;
  }
}

// The existing file goes to its ".part" while the rest comes; a refused
// RETR puts it back under its own name, untouched.
TEST(TransferQueueExistsTest, AResumeThatGetsNothingLeavesTheExistingFileAsItWas) {
  FakeFtpServer server;
  server.AddDir("/pub");
  server.AddFile("/pub/file.bin", Contents);
  // The file exists on the fake server, but its RETR is answered with 550, a permanent refusal, so
  // the job ends Failed without a byte received.
  server.SetReply("RETR", {"550 Permission denied"});
  TempDir local;
  const std::string target = local.File("file.bin");
  const std::string head = Contents.substr(0, 1000);
  WriteWholeFile(target, head);
  auto queue = MakeQueue(nullptr, {.DownloadExists = TExistsAnswer::Resume});
  const TJobView job = RunAlone(*queue, {.RemoteName = "file.bin",
                                         .RemoteDir = "/pub",
                                         .LocalName = target,
                                         .Size = Contents.size(),
                                         .Login = Login(server.Port(), false)});
  EXPECT_EQ(job.State, TJobState::Failed) << job.Status;
  // The 1000 bytes must be back under the final name and the ".part" gone; either check alone
  // would miss a copy left in both places.
  EXPECT_TRUE(ReadWholeFile(target) == head);
  EXPECT_FALSE(Exists(local.File("file.bin.part")));
}

// The mirror of TDownloadCase: the server's file has the fixed ServerTime and the local source is
// the one dated an hour before or after it. After and Renamed speak of the server's folder.
struct TUploadCase {
  const char* Name;
  TExistsAnswer Answer;
  std::string OnServer;
  int64_t LocalTime;
  std::string After;
  bool Renamed;
  std::string Status;
  std::string Command;
};

// All rows share one server folder and one source file, so each pass of the loop has to put both
// back into their starting state.
TEST(TransferQueueExistsTest, EachAnswerForAnUploadOntoAnExistingServerFile) {
  TempDir root, local;
  auto server = StartFtpServer(root.Path(), {"--user", "user", "--password", "secret"});
  ASSERT_TRUE(server && server->Running()) << "pyftpdlib did not start";
  const std::string source = local.File("file.bin");
  const std::string head = Contents.substr(0, 1000);
  // The commands tell how the answer was reached: a plain overwrite must not ask for a size,
  // "newer" has to ask the server's time, and a rename has to ask whether "file(2).bin" is free
  // before using it.
  const TUploadCase cases[] = {
      {"overwrite", TExistsAnswer::Overwrite, Old, Earlier, Contents, false,
       "Uploaded 'file.bin' (", "!SIZE"},
      {"newer", TExistsAnswer::OverwriteIfNewer, Old, Later, Contents, false,
       "Uploaded 'file.bin' (", "MDTM file.bin"},
      {"not newer", TExistsAnswer::OverwriteIfNewer, Old, Earlier, Old, false,
       "Skipped 'file.bin': the existing file is as new or newer", "!STOR"},
      {"resume", TExistsAnswer::Resume, head, Earlier, Contents, false, "Uploaded 'file.bin' (",
       "SIZE file.bin"},
      {"rename", TExistsAnswer::Rename, Old, Earlier, Old, true,
       "Uploaded 'file.bin' as 'file(2).bin' (", "SIZE file(2).bin"},
      {"skip", TExistsAnswer::Skip, Old, Earlier, Old, false,
       "Skipped 'file.bin': the file exists already", "!STOR"},
  };
  for (const TUploadCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string onServer = root.File("file.bin");
    // Clears what the "rename" row leaves, or the "skip" row after it would find "file(2).bin" and
    // fail. Removing a file that isn't there is no error.
    std::filesystem::remove(root.File("file(2).bin"));
    Write(onServer, c.OnServer, ServerTime);
    Write(source, Contents, c.LocalTime);
    NetLogRecorder log;
    auto queue = MakeQueue(nullptr, {.UploadExists = c.Answer});
    const TJobView job = RunAlone(*queue, {.Kind = TTransferKind::Upload,
                                           .RemoteName = "file.bin",
                                           .RemoteDir = "/",
                                           .LocalName = source,
                                           .Size = Contents.size(),
                                           .Login = Login(server->Port(), true)});
    EXPECT_EQ(job.State, c.Status.starts_with("Skipped") ? TJobState::Skipped : TJobState::Done)
        << job.Status;
    EXPECT_EQ(job.Status.rfind(c.Status, 0), 0u) << job.Status;
    EXPECT_TRUE(ReadWholeFile(onServer) == c.After);
    EXPECT_EQ(Exists(root.File("file(2).bin")), c.Renamed);
    if (c.Renamed) {
      EXPECT_TRUE(ReadWholeFile(root.File("file(2).bin")) == Contents);
      // The job itself must carry the new name, not just its end text.
      EXPECT_EQ(job.Item.RemoteName, "file(2).bin");
    }
    EXPECT_EQ(Sent(log, c.Command.substr(c.Command[0] == '!')), c.Command[0] != '!') << c.Command;
    // Two ways to append are accepted, REST 1000 before a STOR or a plain APPE; the content check
    // above has already shown that the result is whole.
    if (std::string(c.Name) == "resume") {
      EXPECT_TRUE(Sent(log, "REST 1000") || Sent(log, "APPE file.bin"));
    }
  }
}

// Answers the engine's questions as `Answer` says, once every job of the
// batch waits for an answer; counts the questions and how many were open at once.
class AskingWindow : public RecordingWindow {
public:
  // Runs on the engine's worker threads. The lock is held while counting but not while waiting, so
  // a second worker asking too early could get in and raise MostAtOnce to 2. Answer is called
  // under the lock, so it must not call Asked(), which takes the same mutex.
  TExistsReply AskExists(const TExistsQuestion& question, const std::atomic<bool>& stop) override {
    {
      std::lock_guard hold(FMutex);
      Questions.push_back(question);
      // FOpen goes up here and down just before the answer, so overlapping calls are counted even
      // if they are brief.
      MostAtOnce = std::max(MostAtOnce, ++FOpen);
    }
    // The first question stays open until the others are waiting too.
    if (Queue && Asked() == 1)
      WaitUntil(
          [&] {
            // A stop ends this wait as well; otherwise a worker being stopped could sit here for
            // up to 20 seconds.
            const auto jobs = Queue->Jobs();
            return stop || std::all_of(jobs.begin(), jobs.end(), [](const TJobView& job) {
                     return job.Status.rfind("Waiting for an answer", 0) == 0;
                   });
          },
          20s);
    // Keeps the question open until the engine raises `stop`. The answer is still given
    // afterwards, which lets a test see whether the engine acts on it.
    if (HoldUntilStopped)
      WaitUntil([&] { return stop.load(); }, 20s);
    std::lock_guard hold(FMutex);
    --FOpen;
    return Answer(question);
  }

  // For the test's thread while workers may still be asking.
  std::size_t Asked() const {
    std::lock_guard hold(FMutex);
    return Questions.size();
  }

  // Has to be set before a batch is added: calling an empty std::function throws.
  std::function<TExistsReply(const TExistsQuestion&)> Answer;
  bool HoldUntilStopped = false;
  // Left null by tests with a single queue slot, which turns off the wait for the other jobs.
  TTransferQueue* Queue = nullptr;
  // Read directly, without the lock, once the queue is idle or gone; use Asked() while workers may
  // be adding to it.
  std::vector<TExistsQuestion> Questions;
  int MostAtOnce = 0;

private:
  // Mutable so that the const Asked() can lock it.
  mutable std::mutex FMutex;
  int FOpen = 0;
};

// Three files that exist on both sides, so each download of the batch meets a taken name. Queue is
// declared last and so destroyed first, while the Window its workers call and the server they talk
// to still exist.
class TransferQueueAskTest : public testing::Test {
protected:
  void SetUp() override {
    std::filesystem::create_directories(Root.File("pub"));
    for (const char* name : Names) {
      Write(Root.File(std::string("pub/") + name), Contents, ServerTime);
      Write(Local.File(name), Old, Later);
    }
    Server = StartFtpServer(Root.Path());
    // A fatal failure in SetUp keeps the test body from running, so the tests can use Server
    // without checking it.
    ASSERT_TRUE(Server && Server->Running()) << "pyftpdlib did not start";
  }

  // Every name at once, on three connections.
  void RunBatch() {
    // Three slots for three names, so that no job has to wait for another to end before it reaches
    // its own question.
    Queue = MakeQueue(&Window, {.DownloadExists = TExistsAnswer::Ask}, 3);
    // Set before AddBatch, because a worker may ask as soon as the batch is in.
    Window.Queue = Queue.get();
    std::vector<TQueueItem> items;
    for (const char* name : Names)
      items.push_back({.RemoteName = name,
                       .RemoteDir = "/pub",
                       .LocalName = Local.File(name),
                       .Size = Contents.size(),
                       .Login = Login(Server->Port(), false)});
    Queue->AddBatch(std::move(items));
  }

  // The stems are one letter long, and the rename check relies on it when it builds "a(2).bin"
  // from the first character.
  static constexpr const char* Names[] = {"a.bin", "b.bin", "c.bin"};
  TempDir Root, Local;
  std::unique_ptr<ExternalServer> Server;
  AskingWindow Window;
  std::unique_ptr<TTransferQueue> Queue;
};

// The reply's second value, true, applies it to the rest. The window holds the first question
// until the other two jobs are waiting, so this covers jobs already in line for an answer, not
// just ones that start later.
TEST_F(TransferQueueAskTest, OneAnswerAppliedToTheRestOfTheBatchAsksNoMore) {
  Window.Answer = [](const TExistsQuestion&) { return TExistsReply{TExistsAnswer::Rename, true}; };
  RunBatch();
  ASSERT_TRUE(WaitUntil([&] { return Queue->Idle() && Queue->Finished().size() == 3; }, 30s));
  EXPECT_EQ(Window.Questions.size(), 1u);
  EXPECT_EQ(Window.MostAtOnce, 1);
  const TExistsQuestion& asked = Window.Questions.at(0);
  EXPECT_FALSE(asked.Upload);
  EXPECT_EQ(asked.Source.Size, Contents.size());
  // RunBatch gives the items no RemoteTime, so the time shown in the question had to be fetched
  // from the server.
  EXPECT_EQ(asked.Source.Modified, ServerTime) << "the server's time by MDTM";
  EXPECT_EQ(asked.Existing.Size, Old.size());
  EXPECT_EQ(asked.Existing.Modified, Later);
  for (const char* name : Names) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(ReadWholeFile(Local.File(name)) == Old);
    // Takes the first character of the name: "a.bin" becomes "a(2).bin".
    const std::string renamed = Local.File(std::string(name, 1) + "(2).bin");
    ASSERT_TRUE(Exists(renamed));
    EXPECT_TRUE(ReadWholeFile(renamed) == Contents);
  }
}

// The answers go by file name because the order in which the three workers ask isn't fixed. None
// applies to the rest, so three questions are expected, and a peak of one shows that they never
// overlapped.
TEST_F(TransferQueueAskTest, WorkersAskingAtOnceAreAskedOneAfterTheOther) {
  Window.Answer = [](const TExistsQuestion& question) {
    if (question.Name == "a.bin")
      return TExistsReply{TExistsAnswer::Overwrite, false};
    if (question.Name == "b.bin")
      return TExistsReply{TExistsAnswer::Skip, false};
    return TExistsReply{TExistsAnswer::Rename, false};
  };
  RunBatch();
  ASSERT_TRUE(WaitUntil([&] { return Queue->Idle() && Queue->Finished().size() == 3; }, 30s));
  EXPECT_EQ(Window.Questions.size(), 3u);
  EXPECT_EQ(Window.MostAtOnce, 1);
  EXPECT_TRUE(ReadWholeFile(Local.File("a.bin")) == Contents);
  EXPECT_FALSE(Exists(Local.File("a(2).bin")));
  EXPECT_TRUE(ReadWholeFile(Local.File("b.bin")) == Old);
  EXPECT_FALSE(Exists(Local.File("b(2).bin")));
  EXPECT_TRUE(ReadWholeFile(Local.File("c.bin")) == Old);
  EXPECT_TRUE(ReadWholeFile(Local.File("c(2).bin")) == Contents);
  for (const TJobView& job : Queue->Finished())
    EXPECT_EQ(job.State, job.Item.RemoteName == "b.bin" ? TJobState::Skipped : TJobState::Done)
        << job.Status;
}

// A stop while one worker is asked and the others wait for their turn lets
// each go; so does the engine's end with a question open.
TEST_F(TransferQueueAskTest, AStopOrTheEngineEndLetsAskingAndWaitingWorkersGo) {
  // Set before the batch starts, so the first question can't be answered before the stop.
  Window.HoldUntilStopped = true;
  // The most damaging answer, to overwrite and apply to all: if the engine heeded it after the
  // stop, the local files would no longer hold Old.
  Window.Answer = [](const TExistsQuestion&) {
    return TExistsReply{TExistsAnswer::Overwrite, true};
  };
  RunBatch();
  // Every job has started and stands at its question (asked, or waiting its
  // turn): a stop before a job starts would drop it rather than end it.
  ASSERT_TRUE(WaitUntil(
      [&] {
        const auto jobs = Queue->Jobs();
        return Window.Asked() == 1 && jobs.size() == 3 &&
               std::all_of(jobs.begin(), jobs.end(), [](const TJobView& job) {
                 return job.Status.rfind("Waiting for an answer", 0) == 0;
               });
      },
      20s));
  Queue->StopAll();
  ASSERT_TRUE(WaitUntil([&] { return Queue->Idle() && Queue->Finished().size() == 3; }, 20s));
  for (const TJobView& job : Queue->Finished())
    EXPECT_EQ(job.State, TJobState::Stopped) << job.Status;
  for (const char* name : Names)
    EXPECT_TRUE(ReadWholeFile(Local.File(name)) == Old) << "a stopped answer changes nothing";

  // Questions keeps the entry from the first half, so the second batch is seen to ask when the
  // count passes this value. The local files are still Old, so the same setup serves again.
  const std::size_t before = Window.Asked();
  RunBatch();
  ASSERT_TRUE(WaitUntil([&] { return Window.Asked() > before; }, 20s));
  // Destroys the queue with a question open. The held worker leaves AskExists once `stop` is
  // raised, and its Overwrite must again change nothing.
  Queue.reset();
  for (const char* name : Names)
    EXPECT_TRUE(ReadWholeFile(Local.File(name)) == Old);
}

} // namespace

namespace {

// A folder sent into a server folder that holds some of its files: one
// answer for the batch settles every file the server has, the rest arrive.
TEST(TransferQueueExistsTest, AFolderUploadIntoAnExistingFolderIsAskedOnceForTheBatch) {
  TempDir root, local;
  std::filesystem::create_directories(root.File("tree"));
  std::filesystem::create_directories(local.File("tree"));
  for (const char* name : {"a.txt", "b.txt"})
    WriteWholeFile(root.File(std::string("tree/") + name), Old);
  // "c.txt" is new to the server, so the batch holds two conflicts and one plain upload.
  for (const char* name : {"a.txt", "b.txt", "c.txt"})
    WriteWholeFile(local.File(std::string("tree/") + name), std::string("new ") + name);
  auto server = StartFtpServer(root.Path(), {"--user", "user", "--password", "secret"});
  ASSERT_TRUE(server && server->Running()) << "pyftpdlib did not start";
  AskingWindow window;
  window.Answer = [](const TExistsQuestion&) { return TExistsReply{TExistsAnswer::Rename, true}; };
  auto queue = MakeQueue(&window, {.UploadExists = TExistsAnswer::Ask});
  queue->AddBatch({{.Kind = TTransferKind::FolderUpload,
                    .RemoteName = "tree",
                    .RemoteDir = "/",
                    .LocalName = local.File("tree"),
                    .Login = Login(server->Port(), true)}});
  // Four ended jobs: the folder's own and one for each of its three files.
  ASSERT_TRUE(WaitUntil([&] { return queue->Idle() && queue->Finished().size() == 4; }, 30s));
  // With the queue gone no worker can add a question, so Questions may be read without the lock.
  queue.reset();
  ASSERT_EQ(window.Asked(), 1u);
  EXPECT_TRUE(window.Questions[0].Upload);
  for (const char* name : {"a", "b"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(ReadWholeFile(root.File(std::string("tree/") + name + ".txt")) == Old);
    EXPECT_EQ(ReadWholeFile(root.File(std::string("tree/") + name + "(2).txt")),
              std::string("new ") + name + ".txt");
  }
  EXPECT_EQ(ReadWholeFile(root.File("tree/c.txt")), "new c.txt");
  EXPECT_FALSE(Exists(root.File("tree/c(2).txt")));
}

// A job's own answer and its replacing go into the saved queue: a download
// stopped while it replaces a file goes on after a restart, under a setting
// that would now rename, and still takes the file's place.
TEST(TransferQueueExistsTest, AStoppedReplacingDownloadStillReplacesAfterARestart) {
  // 49157 bytes against a limit of 16384 a second leave time to stop the download part way.
  const std::string contents = Pattern(48 * 1024 + 5);
  TempDir root, local;
  std::filesystem::create_directories(root.File("pub"));
  WriteWholeFile(root.File("pub/file.bin"), contents);
  auto server = StartFtpServer(root.Path(), {"--max-send-rate", "16384"});
  ASSERT_TRUE(server && server->Running()) << "pyftpdlib did not start";
  const std::string target = local.File("file.bin");
  WriteWholeFile(target, Old);
  AskingWindow window;
  window.Answer = [](const TExistsQuestion&) {
    return TExistsReply{TExistsAnswer::Overwrite, false};
  };
  auto queue = MakeQueue(&window, {.DownloadExists = TExistsAnswer::Ask});
  const TJobId id = queue
                        ->AddBatch({{.RemoteName = "file.bin",
                                     .RemoteDir = "/pub",
                                     .LocalName = target,
                                     .Size = contents.size(),
                                     .Login = Login(server->Port(), false)}})
                        .at(0);
  // At 8192 bytes the job is past its question and has something to go on from, yet is well short
  // of its end.
  ASSERT_TRUE(WaitUntil(
      [&] {
        auto jobs = queue->Jobs();
        return !jobs.empty() && jobs[0].BytesDone >= 8 * 1024;
      },
      10s));
  queue->Stop(id);
  ASSERT_TRUE(WaitUntil([&] { return queue->Idle(); }, 10s));
  EXPECT_TRUE(ReadWholeFile(target) == Old) << "replaced only when complete";
  const std::string saved = local.File("queue.txt");
  queue->SaveTo(saved);

  // Had the saved job lost its Overwrite, this policy would send the download to "file(2).bin" and
  // leave Old in place. The same window is passed on, so the count at the end covers both queues.
  queue = MakeQueue(&window, {.DownloadExists = TExistsAnswer::Rename});
  queue->LoadFrom(saved);
  // Lets the loaded job run.
  queue->SetHeld(false);
  ASSERT_TRUE(WaitUntil([&] { return queue->Idle() && !queue->Finished().empty(); }, 20s));
  const TJobView job = queue->Finished().back();
  EXPECT_EQ(job.State, TJobState::Done) << job.Status;
  EXPECT_TRUE(ReadWholeFile(target) == contents);
  EXPECT_FALSE(Exists(local.File("file(2).bin")));
  EXPECT_FALSE(Exists(local.File("file.bin.part")));
  EXPECT_EQ(window.Asked(), 1u);
}

// Writes an item as a line and reads it back, first with neither field, then with both, then with
// Replaces alone.
TEST(TransferQueueExistsTest, TheQueueFileKeepsAJobsAnswerAndRefusesWhatIsNotOne) {
  TQueueItem item{.RemoteName = "a.bin",
                  .RemoteDir = "/pub",
                  .LocalName = "/tmp/a.bin",
                  .Login = Login(21, false)};
  TQueueItem back;
  ASSERT_TRUE(ParseQueueLine(QueueLine(item), back));
  EXPECT_FALSE(back.WhenExists.has_value());
  EXPECT_FALSE(back.Replaces);
  item.WhenExists = TExistsAnswer::OverwriteIfNewer;
  item.Replaces = true;
  ASSERT_TRUE(ParseQueueLine(QueueLine(item), back));
  EXPECT_EQ(back.WhenExists, TExistsAnswer::OverwriteIfNewer);
  EXPECT_TRUE(back.Replaces);
  item.WhenExists.reset();
  // `back` still holds OverwriteIfNewer from the parse before, so this also shows that an absent
  // answer clears the old value.
  ASSERT_TRUE(ParseQueueLine(QueueLine(item), back));
  EXPECT_FALSE(back.WhenExists.has_value());
  EXPECT_TRUE(back.Replaces);

  item.Replaces = false;
  const std::string line = QueueLine(item);
  // Tails put after a line that has neither field: a word that is no answer, a second field other
  // than "replaces", and one field too many.
  for (const char* tail : {"\tSometimes", "\tSkip\tyes", "\t\treplaces\tmore"})
    EXPECT_FALSE(ParseQueueLine(line + tail, back)) << tail;
  item.Kind = TTransferKind::Upload;
  EXPECT_FALSE(ParseQueueLine(QueueLine(item) + "\tOverwrite\treplaces", back))
      << "an upload replaces no local file";
  // The same answer with an empty last field is accepted, so it was "replaces" on an upload that
  // got the line above refused.
  EXPECT_TRUE(ParseQueueLine(QueueLine(item) + "\tOverwrite\t", back));
  EXPECT_EQ(back.WhenExists, TExistsAnswer::Overwrite);
}

} // namespace
