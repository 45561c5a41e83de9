// Folder jobs: whole trees down from and up to real servers (pyftpdlib,
// vsftpd), a refused MKD, and names only a fake server can send.
#include "queue/FolderJob.h"
#include "ExternalServer.h"
#include "FakeFtpServer.h"
#include "QueueTestSupport.h"
#include "TempDir.h"
#include "VsftpdServer.h"
#include "net/FileTimes.h"
#include "net/TreeWalk.h"
#include "platform/Exception.h"
#include "platform/FileUtils.h"
#include "queue/QueueFile.h"
#include "queue/TransferQueue.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// Every entry below `root`: its kind and, for a file, its bytes.
std::map<std::string, std::string> TreeOf(const std::string& root) {
  // The map sorts by path, so two trees compare equal whatever order their folders are read in.
  std::map<std::string, std::string> tree;
  // By default the iterator does not descend into linked folders, so a link back to a parent
  // cannot make it run in circles.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string path = fs::relative(entry.path(), root).string();
    // Asked first, because is_directory and is_regular_file follow a link and would answer for its
    // target.
    if (entry.is_symlink())
      tree[path] = "link";
    else if (entry.is_directory())
      tree[path] = "folder";
    else if (entry.is_regular_file())
      tree[path] = "file:" + ReadWholeFile(entry.path().string());
    else
      tree[path] = "other";
  }
  return tree;
}

// The modification time of every regular file below `root` (links not
// followed), by its path.
std::map<std::string, int64_t> TimesOf(const std::string& root) {
  // Keyed like TreeOf, so the times of a tree and of its copy can be compared directly. Folders
  // are left out, and their times are therefore not checked by the tests.
  std::map<std::string, int64_t> times;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (fs::is_regular_file(entry.symlink_status()))
      times[fs::relative(entry.path(), root).string()] = LocalModTime(entry.path().string());
  return times;
}

// Spaces, UTF-8 names, empty folders, a 0-byte file, a file of many blocks;
// each file a time of its own in the past, seconds and all.
void MakeTree(const std::string& root) {
  // The tests count on this shape: 8 folders with the root itself (with space, empty folder, the
  // UTF-8 one, a, a/b, a/b/c, empty) and 5 files. A folder or file added here changes the row
  // counts and the status texts they expect.
  fs::create_directories(root + "/with space/empty folder");
  fs::create_directories(root + "/\xc3\xa9t\xc3\xa9");
  fs::create_directories(root + "/a/b/c");
  fs::create_directories(root + "/empty");
  WriteWholeFile(root + "/with space/zero", "");
  WriteWholeFile(root + "/\xc3\xa9t\xc3\xa9/caf\xc3\xa9 au lait.txt", "12345");
  std::string big;
  // The pattern repeats every 251 bytes. As 251 is odd, it does not line up with blocks of a power
  // of two, so a block that is lost, doubled or swapped changes the content.
  for (int i = 0; i < 300000; ++i)
    big += static_cast<char>(i * 7 % 251);
  WriteWholeFile(root + "/top.bin", big);
  WriteWholeFile(root + "/a/b/c/deep.txt", "deep");
  WriteWholeFile(root + "/a/one.txt", "one");
  int64_t time = 1234567890;
  // TimesOf is read once before the loop, so setting times does not disturb it. The step is added
  // before use: the first path gets 1234567890 + 3661 = 1234571551. A step of 1 h 1 min 1 s
  // changes hours, minutes and seconds from file to file, so a time cut to whole minutes would
  // show.
  for (const auto& [path, now] : TimesOf(root))
    SetLocalModTime((fs::path(root) / path).string(), time += 3661);
}

// Hides the function of the same name in QueueTestSupport.h: a call from inside this unnamed
// namespace finds this one first.
TFtpLogin Anonymous(int port) {
  return {.Host = "127.0.0.1",
          .Port = static_cast<uint32_t>(port),
          .User = "anonymous",
          .Password = "me@example.com"};
}

// User and password must match the --user and --password with which the upload tests start their
// server.
TFtpLogin Alice(int port) {
  return {.Host = "127.0.0.1",
          .Port = static_cast<uint32_t>(port),
          .Kind = TLoginKind::Named,
          .User = "alice",
          .Password = "secret"};
}

// `remoteDir` is the parent folder on the server and `name` the folder inside it, while `local` is
// the full path of the local folder itself, not of its parent. So "/pub", "tree" and ".../tree"
// describe one pair of folders.
TQueueItem FolderJob(TTransferKind kind, const std::string& remoteDir, const std::string& name,
                     const std::string& local, const TFtpLogin& login) {
  return {
      .Kind = kind, .RemoteName = name, .RemoteDir = remoteDir, .LocalName = local, .Login = login};
}

// Runs the jobs, each a batch, on an engine of `slots` until nothing is
// left; the finished rows.
std::vector<TJobView> RunBatches(const std::vector<TQueueItem>& batches, int slots,
                                 TQueueWindow* window = nullptr) {
  TTransferQueue queue(window);
  // The settings go in before the first batch, so that no job starts with other values.
  queue.SetSlots(slots);
  queue.SetResponseTimeout(5);
  for (const TQueueItem& job : batches)
    queue.AddBatch({job});
  // EXPECT, because ASSERT cannot be used in a function that returns a value. After 60 s without
  // an idle queue the test is marked failed, and the rows finished by then are still returned.
  EXPECT_TRUE(WaitUntil([&] { return queue.Idle(); }, 60s));
  return queue.Finished();
}

// The pointer leads into the caller's vector and is valid only as long as that vector is, so
// callers keep the result of RunBatches in a variable. The first row with the name wins; without
// one the result is null.
const TJobView* FindFinished(const std::vector<TJobView>& finished, const std::string& name) {
  for (const TJobView& job : finished)
    if (job.Item.RemoteName == name)
      return &job;
  return nullptr;
}

// Expects every job done; the row of the job named `name`.
const TJobView* AllDone(const std::vector<TJobView>& finished, const std::string& name) {
  // Checks the file rows as well as the folder's, and prints the status of each row that is not
  // done. The result can be null, which callers must check before they use it.
  for (const TJobView& job : finished)
    EXPECT_EQ(job.State, TJobState::Done) << job.Item.RemoteName << ": " << job.Status;
  return FindFinished(finished, name);
}

// With a single slot the jobs run one at a time, so the order of the finished rows is the order in
// which the queue chose them. That is what lets the test see the tree's files go before the later
// batch.
TEST(FolderJobTest, ATreeComesDownByteForByteAndBeforeLaterBatches) {
  TempDir root, local;
  MakeTree(root.File("pub/tree"));
  WriteWholeFile(root.File("pub/later.txt"), "later");
  auto server = StartFtpServer(root.Path());
  ASSERT_TRUE(server && server->Running()) << "pyftpdlib did not start";

  RecordingWindow window;
  const TFtpLogin login = Anonymous(server->Port());
  const auto finished = RunBatches(
      {FolderJob(TTransferKind::FolderDownload, "/pub", "tree", local.File("tree"), login),
       {.RemoteName = "later.txt",
        .RemoteDir = "/pub",
        .LocalName = local.File("later.txt"),
        .Size = 5,
        .Login = login}},
      1, &window);
  // The folder job itself, its 5 files and later.txt.
  ASSERT_EQ(finished.size(), 7u);
  for (const TJobView& job : finished)
    EXPECT_EQ(job.State, TJobState::Done) << job.Item.RemoteName << ": " << job.Status;
  EXPECT_EQ(finished.front().Item.Kind, TTransferKind::FolderDownload);
  EXPECT_EQ(finished.front().Status, "Listed 'tree': 5 files in 8 folders");
  EXPECT_TRUE(finished.front().LeftOut.empty());
  EXPECT_EQ(finished.back().Item.RemoteName, "later.txt")
      << "the tree's files join its batch ahead of the later one";
  // Leaves out the first row, which is the folder, and the last, which is later.txt. Rows 1 to 5
  // are the files, and they must carry the folder's batch.
  for (std::size_t i = 1; i + 1 < finished.size(); ++i)
    EXPECT_EQ(finished[i].Batch, finished.front().Batch);
  EXPECT_EQ(TreeOf(local.File("tree")), TreeOf(root.File("pub/tree")));
  EXPECT_EQ(TimesOf(local.File("tree")), TimesOf(root.File("pub/tree"))) << "times kept";
  const auto statuses = window.Statuses();
  // The count depends on the server's listing order.
  EXPECT_TRUE(std::any_of(statuses.begin(), statuses.end(), [](const std::string& text) {
    // rfind from position 0 can match only at the start, so it tests for a prefix. The other tests
    // here use it the same way.
    return text.rfind("Listing 'pub/tree/a/b' (", 0) == 0 && text.ends_with(" files so far)");
  }));
}

TEST(FolderJobTest, ATreeGoesUpByteForByteLeavingOutLinksAndSpecialFiles) {
  TempDir root, local;
  fs::create_directories(root.File("home"));
  MakeTree(local.File("tree"));
  auto server = StartFtpServer(root.File("home"), {"--user", "alice", "--password", "secret"});
  ASSERT_TRUE(server && server->Running()) << "pyftpdlib did not start";
  // Taken before the links and the pipe are added, so this is exactly what the server should hold
  // in the end.
  const auto expected = TreeOf(local.File("tree"));
  const auto times = TimesOf(local.File("tree"));
  // Points from tree/a back to the tree, so a walk that followed it would find the same folders
  // again and again.
  fs::create_directory_symlink("..", local.File("tree/a/up"));
  fs::create_symlink("/etc/passwd", local.File("tree/passwd"));
  // A plain open of a pipe for reading blocks until somebody writes to it, so a job that took it
  // for a file could hang.
  ASSERT_EQ(::mkfifo(local.File("tree/a/pipe").c_str(), 0600), 0);

  const auto finished = RunBatches({FolderJob(TTransferKind::FolderUpload, "/", "tree",
                                              local.File("tree"), Alice(server->Port()))},
                                   3);
  // The folder and its 5 files. The three entries left out do not become jobs; they appear only in
  // the folder's row.
  ASSERT_EQ(finished.size(), 6u);
  const TJobView* folder = AllDone(finished, "tree");
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->Status, "Created 'tree': 5 files in 8 folders, 3 left out");
  std::vector<std::string> leftOut = folder->LeftOut;
  // The order in which a folder is read is not fixed, so the lines are sorted before they are
  // compared.
  std::sort(leftOut.begin(), leftOut.end());
  // Drops the first character of the path, since the left-out lines give local paths without the
  // leading slash.
  const std::string base = local.File("tree").substr(1);
  EXPECT_EQ(leftOut, (std::vector<std::string>{base + "/a/pipe: not a regular file or folder",
                                               base + "/a/up: a link, not followed",
                                               base + "/passwd: a link, not followed"}));
  EXPECT_EQ(TreeOf(root.File("home/tree")), expected);
  EXPECT_EQ(TimesOf(root.File("home/tree")), times) << "times kept by MFMT";
}

TEST(FolderJobTest, ARefusedMkdFailsItsSubtreeAndTheRestArrives) {
  TempDir root, local;
  // The top folder is on the server already, and this must not fail the job: the failure expected
  // below names only tree/blocked.
  fs::create_directories(root.File("home/tree"));
  // The server holds a file where the tree has a folder: MKD is refused.
  WriteWholeFile(root.File("home/tree/blocked"), "a file");
  fs::create_directories(local.File("tree/blocked/below"));
  WriteWholeFile(local.File("tree/blocked/in.txt"), "in");
  WriteWholeFile(local.File("tree/blocked/below/deeper.txt"), "deeper");
  fs::create_directories(local.File("tree/fine"));
  WriteWholeFile(local.File("tree/fine/ok.txt"), "ok");
  WriteWholeFile(local.File("tree/top.txt"), "top");
  auto server = StartFtpServer(root.File("home"), {"--user", "alice", "--password", "secret"});
  ASSERT_TRUE(server && server->Running()) << "pyftpdlib did not start";

  const auto finished = RunBatches({FolderJob(TTransferKind::FolderUpload, "/", "tree",
                                              local.File("tree"), Alice(server->Port()))},
                                   2);
  // Rows for the folder, ok.txt and top.txt. The files in.txt and deeper.txt lie below the refused
  // folder and must never be queued.
  ASSERT_EQ(finished.size(), 3u);
  const TJobView* folder = FindFinished(finished, "tree");
  ASSERT_NE(folder, nullptr);
  EXPECT_EQ(folder->State, TJobState::Failed);
  // Only the beginning is compared, because the rest of the text depends on the server's reply.
  EXPECT_EQ(folder->Status.rfind("Could not create 'tree/blocked': Could not create folder: ", 0),
            0u)
      << folder->Status;
  // One line stands for the whole subtree: "below" gets none of its own.
  ASSERT_EQ(folder->LeftOut.size(), 1u);
  EXPECT_EQ(folder->LeftOut[0].rfind("tree/blocked: not created, nothing in it transferred", 0),
            0u);
  for (const char* name : {"ok.txt", "top.txt"}) {
    const TJobView* file = FindFinished(finished, name);
    ASSERT_NE(file, nullptr) << name;
    EXPECT_EQ(file->State, TJobState::Done) << name;
  }
  EXPECT_EQ(ReadWholeFile(root.File("home/tree/fine/ok.txt")), "ok");
  EXPECT_EQ(ReadWholeFile(root.File("home/tree/top.txt")), "top");
  // The file in the way must come through the refused MKD unchanged.
  EXPECT_EQ(ReadWholeFile(root.File("home/tree/blocked")), "a file");
}

TEST(FolderJobTest, FoldersQueuedByAnEarlierTryAreNotQueuedAgain) {
  TempDir root, local;
  MakeTree(root.File("pub/tree"));
  auto server = StartFtpServer(root.Path());
  ASSERT_TRUE(server && server->Running()) << "pyftpdlib did not start";
  // As the queue file gives it back after a restart.
  TQueueItem job = FolderJob(TTransferKind::FolderDownload, "/pub", "tree", local.File("tree"),
                             Anonymous(server->Port()));
  // Names the folders whose own files were queued before, here those of top.bin and deep.txt.
  // Subfolders are not covered by their parent's entry: the walk still goes through /pub/tree and
  // queues what lies further down.
  job.FoldersQueued = {"/pub/tree", "/pub/tree/a/b/c"};
  const auto finished = RunBatches({job}, 2);
  std::vector<std::string> names;
  names.reserve(finished.size());
  for (const TJobView& done : finished)
    names.push_back(done.Item.RemoteName);
  std::sort(names.begin(), names.end());
  // Of the 5 files, top.bin and deep.txt are missing, which leaves three files and the folder's
  // own row.
  EXPECT_EQ(names,
            (std::vector<std::string>{"caf\xc3\xa9 au lait.txt", "one.txt", "tree", "zero"}));
  const TJobView* folder = AllDone(finished, "tree");
  ASSERT_NE(folder, nullptr);
  // Two were there at the start and the walk adds the other six. Entering the first two again
  // would make it 10.
  EXPECT_EQ(folder->Item.FoldersQueued.size(), 8u) << "every folder of the tree, once";
}

TEST(FolderJobTest, AVsftpdTreeComesDownWithItsLinksLeftOut) {
  VsftpdServer vsftpd({.Tls = false});
  // The test is skipped only if the server's absence is one that may be skipped. Otherwise the
  // next check fails and prints the reason.
  if (!vsftpd.Unavailable().empty() && vsftpd.Skippable())
    GTEST_SKIP() << vsftpd.Unavailable();
  ASSERT_EQ(vsftpd.Unavailable(), "");
  VsftpdServer::LogOnFailure log(vsftpd);
  MakeTree(vsftpd.AnonDir() + "/tree");
  // Read before the link is made, so the link is no part of the expected tree.
  const auto expected = TreeOf(vsftpd.AnonDir() + "/tree");
  fs::create_directory_symlink("..", vsftpd.AnonDir() + "/tree/a/loop");
  TempDir local;

  const auto finished = RunBatches({FolderJob(TTransferKind::FolderDownload, "/", "tree",
                                              local.File("tree"), Anonymous(vsftpd.Port()))},
                                   3);
  ASSERT_EQ(finished.size(), 6u);
  const TJobView* folder = AllDone(finished, "tree");
  ASSERT_NE(folder, nullptr);
  // Lines from a download name the entry by its path from the folder's name on and show the link's
  // target, unlike those of an upload, which carry the local path.
  EXPECT_EQ(folder->LeftOut, (std::vector<std::string>{"tree/a/loop -> ..: a link, not followed"}));
  EXPECT_EQ(TreeOf(local.File("tree")), expected);
  EXPECT_EQ(TimesOf(local.File("tree")), TimesOf(vsftpd.AnonDir() + "/tree")) << "times by MDTM";
}

// A LIST line of a folder or a file, as a Unix server writes it.
std::string Line(bool folder, const std::string& name, std::size_t size = 0) {
  // Each line ends in CR LF, so a whole listing is made by adding lines together. Rights, owner
  // and date are the same for each entry; only the type letter, size and name differ.
  return std::string(folder ? "d" : "-") + "rwxr-xr-x 1 u g " + std::to_string(size) +
         " Jan  1 00:00 " + name + "\r\n";
}

TEST(FolderJobTest, HostileNamesNeverReachOutsideTheChosenFolder) {
  FakeFtpServer fake;
  fake.AddDir("/evil");
  fake.AddDir("/evil/sub");
  fake.AddDir("/evil/...");
  fake.AddFile("/evil/ok.txt", "ok");
  fake.AddFile("/evil/sub/fine.txt", "fine");
  // This listing is sent in place of one made from the folders and files above, so it can hold
  // names no real folder could. The entries "." and ".." are passed over without a word, the names
  // with a slash or a control character are left out with a reason, and "..." is an ordinary name
  // that must become a folder.
  fake.SetListing("/evil", Line(true, ".") + Line(true, "..") + Line(true, "../../outside") +
                               Line(false, "../escape.txt", 3) + Line(false, "/etc/passwd", 3) +
                               Line(false, "bad\x01name", 3) + Line(true, "sub") +
                               Line(true, "...") + Line(false, "ok.txt", 2) +
                               "lrwxrwxrwx 1 u g 1 Jan  1 00:00 up -> ..\r\n");
  // The fake is given no file for the name with backslashes, so its download must fail, but only
  // after the name has been accepted and queued.
  fake.SetListing("/evil/sub", Line(false, "fine.txt", 4) + Line(true, "..") +
                                   Line(false, "..\\..\\win.txt", 1));
  fake.SetListing("/evil/...", "");
  // The target lies two levels down, in chosen/evil, so that an escape would land where
  // TreeOf(outer.Path()) sees it: "../escape.txt" would become chosen/escape.txt, and
  // "../../outside" a folder next to "chosen".
  TempDir outer;
  fs::create_directories(outer.File("chosen"));

  const auto finished = RunBatches({FolderJob(TTransferKind::FolderDownload, "/", "evil",
                                              outer.File("chosen/evil"), Anonymous(fake.Port()))},
                                   1);
  const TJobView* folder = FindFinished(finished, "evil");
  ASSERT_NE(folder, nullptr);
  // The folder job is done once its walk is; that one of the files it queued fails later shows
  // only in that file's row.
  EXPECT_EQ(folder->State, TJobState::Done) << folder->Status;
  std::vector<std::string> leftOut = folder->LeftOut;
  std::sort(leftOut.begin(), leftOut.end());
  // The control character appears as "?" in the text, so the report itself does not carry it on.
  EXPECT_EQ(leftOut, (std::vector<std::string>{
                         "evil/../../outside: the name holds a \"/\"",
                         "evil/../escape.txt: the name holds a \"/\"",
                         "evil//etc/passwd: the name holds a \"/\"",
                         "evil/bad?name: the name holds a control character",
                         "evil/up -> ..: a link, not followed",
                     }));
  // The backslashes are only characters of a name here.
  const TJobView* win = FindFinished(finished, "..\\..\\win.txt");
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(TreeOf(outer.Path()), (std::map<std::string, std::string>{
                                      {"chosen", "folder"},
                                      {"chosen/evil", "folder"},
                                      {"chosen/evil/...", "folder"},
                                      {"chosen/evil/ok.txt", "file:ok"},
                                      {"chosen/evil/sub", "folder"},
                                      {"chosen/evil/sub/fine.txt", "file:fine"},
                                  }))
      << "the file the fake cannot send leaves nothing behind";
  EXPECT_EQ(win->State, TJobState::Failed);
}

// A tree in which every folder holds itself again; `beforeList` is called
// with the folder before each listing goes out.
void ServeLoopingTree(FakeFtpServer& fake,
                      const std::function<void(const std::string&)>& beforeList = {}) {
  // Accepts any path, so folders exist to whatever depth the client asks for. The session's
  // current folder is the only record of where the walk is, and the LIST handler passes it on.
  fake.SetHandler("CWD", [](FakeFtpSession& session, const std::string& argument) {
    session.SetCwd(session.Resolve(argument));
    session.Reply("250 Directory changed");
  });
  // Captured by value, because the handler is called long after ServeLoopingTree has returned and
  // its parameter is gone.
  fake.SetHandler("LIST", [beforeList](FakeFtpSession& session, const std::string&) {
    if (beforeList)
      beforeList(session.Cwd());
    // Sent after `beforeList` returns, so a hook that waits holds back the whole reply, not only
    // its end.
    session.Reply("150 Here comes the directory listing");
    auto data = session.ConnectData();
    ASSERT_NE(data, nullptr);
    FakeFtpSession::SendData(*data, Line(true, "again"));
    // In stream mode the closed data connection is what marks the end of the listing, so it comes
    // before the 226.
    data->Close();
    session.Reply("226 Transfer complete");
  });
}

// Counts the folders below `root` but not `root` itself. Anything that is not a folder fails the
// test, as the looping trees hold no files.
std::size_t FoldersBelow(const std::string& root) {
  std::size_t folders = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    EXPECT_TRUE(entry.is_directory()) << entry.path();
    ++folders;
  }
  return folders;
}

TEST(FolderJobTest, ALoopingTreeEndsAtTheDepthLimitInsideTheChosenFolder) {
  FakeFtpServer fake;
  ServeLoopingTree(fake);
  TempDir outer;
  fs::create_directories(outer.File("chosen"));

  const auto finished = RunBatches({FolderJob(TTransferKind::FolderDownload, "/", "loop",
                                              outer.File("chosen/loop"), Anonymous(fake.Port()))},
                                   1);
  // Only the folder's own row: a tree without files queues nothing else.
  ASSERT_EQ(finished.size(), 1u);
  // Reaching the limit is not a failure. The job ends as done and reports the folder it did not
  // enter.
  EXPECT_EQ(finished[0].State, TJobState::Done) << finished[0].Status;
  ASSERT_EQ(finished[0].LeftOut.size(), 1u);
  EXPECT_NE(finished[0].LeftOut[0].find(": more than 64 folders deep, not entered"),
            std::string::npos);
  // "chosen", "loop" and the 64 levels below it.
  EXPECT_EQ(FoldersBelow(outer.Path()), 2u + TTreeWalk::MaxDepth);
}

TEST(FolderJobTest, AStoppedWalkEndsAtTheNextFolder) {
  FakeFtpServer fake;
  std::atomic<bool> reached{false}, stopped{false};
  // The hook runs while the server answers a LIST and the test's own thread goes on, so what they
  // share is atomic. The wait ends after 10 s even without a stop, so that a failed test does not
  // hang.
  ServeLoopingTree(fake, [&](const std::string& folder) {
    // The listing of the third level waits for the stop.
    if (folder == "/loop/again/again") {
      reached = true;
      WaitUntil([&] { return stopped.load(); }, 10s);
    }
  });
  TempDir outer;
  fs::create_directories(outer.File("chosen"));
  TTransferQueue queue(nullptr);
  queue.SetResponseTimeout(5);
  const auto ids = queue.AddBatch({FolderJob(TTransferKind::FolderDownload, "/", "loop",
                                             outer.File("chosen/loop"), Anonymous(fake.Port()))});
  ASSERT_TRUE(WaitUntil([&] { return reached.load(); }, 10s));
  // The stop must be asked for before `stopped` lets the listing go out. The other way round, the
  // walk could list further folders before it heard of the stop.
  queue.Stop(ids.front());
  stopped = true;
  ASSERT_TRUE(WaitUntil([&] { return queue.Idle(); }, 10s));
  const auto finished = queue.Finished();
  ASSERT_EQ(finished.size(), 1u);
  // The five folders counted below are "chosen", "loop" and three named "again": the two on the
  // way to the held listing and the one that listing names, which is made but not listed any more.
  EXPECT_EQ(finished[0].State, TJobState::Stopped);
  // "chosen", "loop", and the levels listed or made before the stop.
  EXPECT_EQ(FoldersBelow(outer.Path()), 5u);
}

TEST(FolderJobTest, LocalFoldersAreMadeInsideTheirParentUnderAFreeName) {
  TempDir dir;
  fs::create_directories(dir.File("elsewhere"));
  WriteWholeFile(dir.File("file"), "");
  fs::create_directory_symlink(dir.File("elsewhere"), dir.File("link"));
  fs::create_directories(dir.File("there"));
  // 20 bytes more than a name may have here, so making the folder works only if the name is cut to
  // the limit.
  const std::string longest(MaxNameLength(dir.Path()) + 20, 'n');
  struct TCase {
    std::string Name, Made;
  } cases[] = {
      {"new", "new"},
      {"there", "there"},  // a folder already there is filled
      {"file", "file(2)"}, // a file keeps its name
      {"link", "link(2)"}, // a link is never gone through
      {longest, longest.substr(0, MaxNameLength(dir.Path()))},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(MakeLocalFolder(dir.Path(), c.Name), dir.File(c.Made)) << c.Name.substr(0, 20);
  // "link" points here. Had the folder been made or filled through the link, something would now
  // lie in it.
  EXPECT_TRUE(fs::is_empty(dir.File("elsewhere")));
  // A parent that is a regular file cannot hold a folder, and this must be an error, not a folder
  // somewhere else.
  EXPECT_THROW(MakeLocalFolder(dir.File("file"), "below"), Exception);
}

TEST(FolderJobTest, FolderJobsAreKeptInTheQueueFile) {
  const TFtpLogin login = Anonymous(21);
  for (TTransferKind kind : {TTransferKind::FolderDownload, TTransferKind::FolderUpload}) {
    TQueueItem item = FolderJob(kind, "/pub", "tree", "/home/me/tree", login);
    TQueueItem back;
    ASSERT_TRUE(ParseQueueLine(QueueLine(item), back));
    EXPECT_TRUE(back.FoldersQueued.empty());
    // The tab inside a folder name matters because tabs also separate the fields of a line, as the
    // end of this test uses. Written as it is, "a\tb" would come back as two fields.
    item.FoldersQueued = {"/pub/tree", "/pub/tree/a\tb", "/pub/tree/c"};
    ASSERT_TRUE(ParseQueueLine(QueueLine(item), back));
    EXPECT_EQ(back.FoldersQueued, item.FoldersQueued);
    EXPECT_EQ(back.Kind, kind);
    EXPECT_EQ(back.RemoteName, "tree");
    EXPECT_EQ(back.LocalName, "/home/me/tree");
    // A folder has no ".part" to go on from.
    item.PartName = PartNameOf(item.LocalName);
    EXPECT_FALSE(ParseQueueLine(QueueLine(item), back));
  }
  TQueueItem back;
  std::string line = QueueLine(FolderJob(TTransferKind::Download, "/", "a", "/tmp/a", login));
  EXPECT_TRUE(ParseQueueLine(line, back));
  // The added field would be read as a folder already queued, which only the folder kinds may
  // have.
  EXPECT_FALSE(ParseQueueLine(line + "\t/x", back)) << "a file job has no folders";
  // The kind is the first character of the line, so changing this one alone leaves the other
  // fields valid.
  line[0] = 'x';
  EXPECT_FALSE(ParseQueueLine(line, back)) << "an unknown kind";
}

} // namespace
