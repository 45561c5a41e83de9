// The tree walk: what it takes and what it leaves out, on a made-up tree and
// on a real server (pyftpdlib) with a real tree on disk.
#include "net/TreeWalk.h"

#include "net/FTPSocket.h"
#include "net/ServerRefusal.h"

#include "ExternalServer.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace {

TFileItem Folder(const std::string& name) {
  return {TFileKind::Directory, name, 0, false};
}
TFileItem File(const std::string& name, uint64_t size = 1) {
  return {TFileKind::File, name, size, false};
}
// A link has the kind of a file, so the walk has to look at the link flag to leave it out.
TFileItem Link(const std::string& name) {
  return {TFileKind::File, name, 0, true};
}

using TTree = std::map<std::string, std::vector<TFileItem>>;

// Holds the tree by reference, so the tree must outlive the lister. A folder without an entry of
// its own is refused as a server would refuse it, which is how "gone" fails in the first test.
TFolderLister ListerOf(const TTree& tree) {
  return [&tree](const std::string& folder) {
    auto found = tree.find(folder);
    if (found == tree.end())
      throw TServerRefusal("Could not change directory", 550, "No such folder.");
    return found->second;
  };
}

std::vector<std::string> RemotePaths(const TTreeWalkResult& result) {
  std::vector<std::string> paths;
  for (const auto& entry : result.Entries)
    paths.push_back(entry.RemotePath);
  return paths;
}

// Keyed by path, so two skips of the same path would count as one here.
std::map<std::string, std::string> Skips(const TTreeWalkResult& result) {
  std::map<std::string, std::string> skips;
  for (const auto& skip : result.Skipped)
    skips[skip.RemotePath] = skip.Reason;
  return skips;
}

// "." and ".." are dropped without a word: they appear neither among the entries nor among the
// skips. The other left-out names are reported with a reason, and a name with a "/" in it must go
// because its local path could lead out of the target folder.
TEST(TreeWalkTest, FoldersComeBeforeTheirContentsAndHostileNamesAreLeftOut) {
  const TTree tree = {
      {"/pub",
       {Folder("."), Folder(".."), Folder("a b"), File("top.txt"), Link("up -> /"),
        File("bad\rname"), File("x/../../etc"), File("../escape"), Folder("gone")}},
      {"/pub/a b", {Folder("c"), File("empty", 0)}},
      {"/pub/a b/c", {}},
  };
  TTreeWalk walk(ListerOf(tree));
  std::vector<std::string> listed;
  walk.OnProgress = [&](const std::string& folder, uint64_t) { listed.push_back(folder); };
  TTreeWalkResult result = walk.Walk("/pub");

  // The walk goes depth first, and a folder is recorded before it is listed. "/pub/gone" is
  // therefore an entry although its listing fails, and the walk carries on after a refusal.
  EXPECT_EQ(RemotePaths(result),
            (std::vector<std::string>{"/pub/a b", "/pub/a b/c", "/pub/a b/empty", "/pub/top.txt",
                                      "/pub/gone"}));
  EXPECT_EQ(result.Entries[2].LocalPath, "a b/empty");
  // What lies directly in the start folder has depth 0, so a file one folder down has depth 1.
  EXPECT_EQ(result.Entries[2].Depth, 1);
  // "empty" and "top.txt"; folders and skipped names do not count.
  EXPECT_EQ(result.Files, 2u);
  auto skips = Skips(result);
  EXPECT_EQ(skips.size(), 5u);
  EXPECT_EQ(skips["/pub/../escape"], "the name holds a \"/\"");
  EXPECT_EQ(skips["/pub/up -> /"], "a link, not followed");
  EXPECT_EQ(skips["/pub/bad\rname"], "the name holds a control character");
  EXPECT_EQ(skips["/pub/x/../../etc"], "the name holds a \"/\"");
  EXPECT_EQ(skips["/pub/gone"], "not listed: Could not change directory: No such folder.");
  // Progress is reported for the folder that could not be listed as well, so the call comes before
  // the listing.
  EXPECT_EQ(listed, (std::vector<std::string>{"/pub", "/pub/a b", "/pub/a b/c", "/pub/gone"}));
}

TEST(TreeWalkTest, AServerWhoseTreeLoopsIsStoppedAtTheDepthLimit) {
  // Every folder holds itself again, as a link listed as a folder would.
  TTreeWalk walk([](const std::string&) { return std::vector<TFileItem>{Folder("again")}; });
  TTreeWalkResult result = walk.Walk("/");
  // One entry for each level, at depths 0 to 63, although the lister never runs dry. The check
  // must stop the test on failure, because back() and the index 1 below need entries to be there.
  ASSERT_EQ(result.Entries.size(), static_cast<std::size_t>(TTreeWalk::MaxDepth));
  EXPECT_EQ(result.Entries.back().Depth, TTreeWalk::MaxDepth - 1);
  ASSERT_FALSE(result.Skipped.empty());
  for (const auto& skip : result.Skipped)
    EXPECT_EQ(skip.Reason, "more than 64 folders deep, not entered") << skip.RemotePath;
  // Joining a name to the root "/" must not double the slash.
  EXPECT_EQ(result.Entries[1].RemotePath, "/again/again");
}

// The root keeps its slash, since without it there would be nothing left between the quotes.
TEST(TreeWalkTest, TheProgressTextNamesTheFolderWithoutItsLeadingSlash) {
  EXPECT_EQ(WalkProgressText("/pub/docs", 312), "Listing 'pub/docs' (312 files so far)");
  EXPECT_EQ(WalkProgressText("/", 0), "Listing '/' (0 files so far)");
}

TEST(TreeWalkTest, WalksARealServersTreeOverOneConnection) {
  TempDir root;
  namespace fs = std::filesystem;
  fs::create_directories(root.File("pub/with space/empty folder"));
  fs::create_directories(root.File("pub/\xc3\xa9t\xc3\xa9"));
  WriteWholeFile(root.File("pub/with space/zero"), "");
  WriteWholeFile(root.File("pub/\xc3\xa9t\xc3\xa9/caf\xc3\xa9.txt"), "12345");
  // The target counts from the folder that holds the link, so "loop" leads back to "pub", which
  // holds "with space/loop" again, and so on without end.
  fs::create_directory_symlink("..", root.File("pub/with space/loop"));
  auto server = StartFtpServer(root.Path());
  ASSERT_TRUE(server->Running());
  TFTPSocket ftp;
  ftp.Login.Host = "127.0.0.1";
  ftp.Login.Port = static_cast<uint32_t>(server->Port());
  ftp.Login.User = "anonymous";
  ftp.Login.Password = "guest@example.com";
  ftp.ResponseTimeout = 5;
  // The lister works on this one connection, so it has to be open before the walk starts and stay
  // open until the walk returns.
  ftp.Open();
  TTreeWalkResult result = TTreeWalk(ConnectionLister(ftp)).Walk("/pub");

  // What was found below the link repeats the tree level after level and is left out of the
  // comparison. Sizes are compared for files alone; a folder's is set to 0, whatever the server
  // reported.
  std::map<std::string, std::pair<TFileKind, uint64_t>> found;
  for (const auto& entry : result.Entries)
    if (entry.LocalPath.rfind("with space/loop", 0) != 0)
      found[entry.LocalPath] = {entry.Item.Kind,
                                entry.Item.Kind == TFileKind::File ? entry.Item.Size : 0};
  const std::map<std::string, std::pair<TFileKind, uint64_t>> expected = {
      {"with space", {TFileKind::Directory, 0}},
      {"with space/empty folder", {TFileKind::Directory, 0}},
      {"with space/zero", {TFileKind::File, 0}},
      {"\xc3\xa9t\xc3\xa9", {TFileKind::Directory, 0}},
      {"\xc3\xa9t\xc3\xa9/caf\xc3\xa9.txt", {TFileKind::File, 5}},
  };
  EXPECT_EQ(found, expected);
  // pyftpdlib's MLSD shows the link as the folder it leads to: the walk
  // goes round it until the depth limit.
  ASSERT_FALSE(result.Skipped.empty());
  for (const auto& skip : result.Skipped)
    EXPECT_EQ(skip.Reason, "more than 64 folders deep, not entered") << skip.RemotePath;
  // The expectation about the link holds for MLSD listings, so make sure the walk really used one.
  EXPECT_TRUE(ftp.ListedByMlsd());
  ftp.Close();
}

} // namespace
