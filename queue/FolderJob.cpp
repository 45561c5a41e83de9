/*
 * Copies a folder tree between server and disk by making the folders itself and handing the files
 * on as separate jobs. Run resets the counters and lists, then a download lets TTreeWalk call back
 * into TakeListed for each listed folder, while an upload recurses through the local tree. Both
 * pass through Hand, which counts the files and gives them to the AddFiles hook. A folder that
 * cannot be made is recorded and the walk goes on; Run raises the collected failures only at the
 * end.
 */
#include "queue/FolderJob.h"

#include "net/ErrorReport.h"
#include "net/FTPSocket.h"
#include "net/ListingParser.h"
#include "net/NetLog.h"
#include "net/ServerRefusal.h"
#include "net/TextTokens.h"
#include "net/TreeWalk.h"
#include "platform/Exception.h"
#include "platform/FileUtils.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Adds a "/" only where the folder does not end in one: "pub" and "a" give "pub/a", "/" and "a"
// give "/a".
std::string JoinPath(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() != '/' ? folder + "/" + name : folder + name;
}

// A path as the texts show it: without the leading "/" of a server path,
// and with any control character (a hostile name's) as "?".
std::string Shown(const std::string& path) {
  std::string shown = path;
  // The size test keeps a lone "/" from becoming an empty text.
  while (shown.size() > 1 && shown.front() == '/')
    shown.erase(0, 1);
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
      c = '?';
  return shown;
}

std::string Plural(uint64_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

bool Exists(const std::string& path) {
  struct stat info {};
  // lstat looks at the link itself, so a link whose target is gone still counts as holding the
  // name.
  return ::lstat(path.c_str(), &info) == 0;
}

// The names in a local folder, sorted; an Exception when it cannot be read.
std::vector<std::string> FolderNames(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir)
    throw Exception("Could not read the folder: " + std::string(std::strerror(errno)));
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..")
      names.push_back(name);
  }
  ::closedir(dir);
  // readdir promises no order; sorting makes each try go through the folder in the same one.
  std::sort(names.begin(), names.end());
  return names;
}

} // namespace

std::string MakeLocalFolder(const std::string& parent, const std::string& name) {
  const std::size_t most = MaxNameLength(parent);
  const std::string wanted = JoinPath(parent, ShortenFileName(name, most));
  for (;;) {
    // A folder already there is filled; nothing else is ever gone through.
    std::string path = FreeFileName(
        wanted, [](const std::string& p) { return Exists(p) && !IsRealFolder(p); }, most);
    // A folder that appeared since the name was chosen is taken as well, so losing that race to
    // another maker of the same folder is no error.
    if (::mkdir(path.c_str(), 0777) == 0 || IsRealFolder(path))
      return path;
    if (errno != EEXIST)
      throw Exception("Could not create the folder " + QuotedName(path) + ": " +
                      std::strerror(errno));
    // Taken by something else meanwhile: the next free name.
  }
}

std::string FolderUploadProgressText(const std::string& remoteFolder, uint64_t files) {
  return "Creating " + QuotedName(Shown(remoteFolder)) + " (" + std::to_string(files) +
         " files so far)";
}

// The job and the stop flag are kept as references, so both must outlive this object.
TFolderJob::TFolderJob(const TQueueItem& job, const std::atomic<bool>& stop, THooks hooks)
    : FJob(job), FStop(stop), FHooks(std::move(hooks)) {}

void TFolderJob::Run(TFTPSocket& conn) {
  FLocalOf.clear();
  FLeftOut.clear();
  FFailures.clear();
  FFiles = FFolders = 0;
  const std::string root = JoinPath(FJob.RemoteDir, FJob.RemoteName);
  if (FJob.IsDownload())
    Download(conn);
  else
    Upload(conn, FJob.LocalName, root, 0);
  if (FFailures.empty())
    return;
  // Only the first failure is spelled out: with three, the message ends in "(and 2 more folders)",
  // and the end text follows on a line of its own.
  std::string message = FFailures.front();
  if (FFailures.size() > 1)
    message += " (and " + Plural(FFailures.size() - 1, "more folder", "more folders") + ")";
  throw Exception(message + "\n" + EndText());
}

void TFolderJob::Download(TFTPSocket& conn) {
  const std::string root = JoinPath(FJob.RemoteDir, FJob.RemoteName);
  // The top folder must be in the map before the walk starts, since TakeListed looks up the local
  // folder of whatever was listed.
  FLocalOf[root] = MakeLocalFolder(ExtractFileDir(FJob.LocalName), ExtractFileName(FJob.LocalName));
  TTreeWalk walk(ConnectionLister(conn));
  // The stop flag is looked at here; CheckStop leaves the walk by throwing.
  walk.OnProgress = [this](const std::string& folder, uint64_t) {
    CheckStop();
    FHooks.Status(WalkProgressText(folder, FFiles));
  };
  walk.OnFolder = [this](const std::string& folder, std::vector<TTreeEntry>& entries) {
    TakeListed(folder, entries);
  };
  const TTreeWalkResult result = walk.Walk(root);
  for (const TTreeSkip& skip : result.Skipped)
    Leave(skip.RemotePath, skip.Reason);
}

void TFolderJob::TakeListed(const std::string& remoteFolder, std::vector<TTreeEntry>& entries) {
  const std::string local = FLocalOf.at(remoteFolder);
  std::vector<TQueueItem> files;
  for (auto entry = entries.begin(); entry != entries.end();) {
    // The listed name made safe: never "..", never holding a "/".
    const std::string name = SafeLocalName(entry->Item.Name);
    if (entry->Item.Kind != TFileKind::Directory) {
      // The job keeps the server's own name for the request, while the made-safe name goes only
      // into the local path.
      files.push_back(FileJob(TTransferKind::Download, remoteFolder, entry->Item.Name,
                              JoinPath(local, name), entry->Item.Size));
      files.back().TakeListedTime(entry->Item);
      ++entry;
      continue;
    }
    try {
      // MakeLocalFolder may settle on another name, such as "docs(2)" where a file holds "docs".
      // The map keeps the path really made, so the files below land there.
      FLocalOf[entry->RemotePath] = MakeLocalFolder(local, name);
      ++FFolders;
      ++entry;
    } catch (const Exception& error) {
      // Nothing below it is listed, then.
      Fail(entry->RemotePath, error.what());
      // erase gives the entry after the removed one, so the iterator is not advanced again.
      entry = entries.erase(entry);
    }
  }
  Hand(remoteFolder, std::move(files));
}

// Makes the server folder first, then hands on its files, then descends, so a parent exists on the
// server before anything inside it is tried. Returning early leaves out the whole subtree.
void TFolderJob::Upload(TFTPSocket& conn, const std::string& local, const std::string& remote,
                        int depth) {
  CheckStop();
  FHooks.Status(FolderUploadProgressText(remote, FFiles));
  if (!MakeRemoteFolder(conn, remote))
    return;
  // The top folder, at depth 0, is not counted here because EndText adds one for it.
  if (depth > 0)
    ++FFolders;
  std::vector<std::string> names;
  try {
    names = FolderNames(local);
  } catch (const Exception& error) {
    Fail(local, error.what());
    return;
  }
  std::vector<TQueueItem> files;
  std::vector<std::string> folders;
  for (const std::string& name : names) {
    const std::string path = JoinPath(local, name);
    struct stat info {};
    // Checked before anything else, as a line break in a name would end an FTP command early.
    if (HasControlCharacter(name)) {
      Leave(path, "the name holds a control character");
    } else if (::lstat(path.c_str(), &info) != 0) {
      Leave(path, std::strerror(errno));
    } else if (S_ISLNK(info.st_mode)) {
      Leave(path, "a link, not followed");
    } else if (S_ISDIR(info.st_mode)) {
      // A folder at MaxDepth is still made and its files are sent; only the folders inside it are
      // left out.
      if (depth + 1 > TTreeWalk::MaxDepth)
        Leave(path,
              "more than " + std::to_string(TTreeWalk::MaxDepth) + " folders deep, not entered");
      else
        folders.push_back(name);
    } else if (S_ISREG(info.st_mode)) {
      files.push_back(
          FileJob(TTransferKind::Upload, remote, name, path, static_cast<uint64_t>(info.st_size)));
    } else {
      Leave(path, "not a regular file or folder");
    }
  }
  Hand(local, std::move(files));
  // The names were collected and the directory closed before this point, so the recursion holds no
  // open directory per level.
  for (const std::string& name : folders)
    Upload(conn, JoinPath(local, name), JoinPath(remote, name), depth + 1);
}

// Tries MKD without asking first whether the folder exists. A refusal alone does not tell an
// existing folder from a forbidden one, so entering it decides: success means it can be filled, a
// second refusal records a failure.
bool TFolderJob::MakeRemoteFolder(TFTPSocket& conn, const std::string& remote) {
  try {
    conn.MakeDir(remote);
    return true;
  } catch (const TClosedWithWords&) {
    // Passed on so that it ends the walk instead of being recorded as one folder's failure.
    throw;
  } catch (const TServerRefusal& refusal) {
    // A folder the server has already is taken as it is.
    try {
      conn.EnterDir(remote);
      return true;
    } catch (const TClosedWithWords&) {
      throw;
    } catch (const TServerRefusal&) {
    }
    // The reply reported is the one to MKD, not the one to the attempt to enter.
    Fail(remote, std::string(refusal.what()) + ": " + refusal.Reply());
    return false;
  }
}

void TFolderJob::Hand(const std::string& folder, std::vector<TQueueItem> files) {
  // Counted before the move, which may leave the vector empty.
  FFiles += files.size();
  FHooks.AddFiles(folder, std::move(files));
}

void TFolderJob::Leave(const std::string& path, const std::string& reason) {
  FLeftOut.push_back(Shown(path) + ": " + reason);
  NetLog(WorkerLogTag, TLogKind::Event, "Left out " + FLeftOut.back());
}

// Enters the folder in both lists: FFailures makes Run raise at the end, FLeftOut tells what is
// missing. EndText relies on each failure being in both.
void TFolderJob::Fail(const std::string& path, const std::string& reason) {
  FFailures.push_back("Could not create " + QuotedName(Shown(path)) + ": " + reason);
  FLeftOut.push_back(Shown(path) + ": not created, nothing in it transferred: " + reason);
  NetLog(WorkerLogTag, TLogKind::Error, FFailures.back());
}

void TFolderJob::CheckStop() const {
  if (FStop)
    throw Exception("Stopped");
}

// Of the folder job only the login carries over; fields not set here keep their defaults.
TQueueItem TFolderJob::FileJob(TTransferKind kind, const std::string& remoteDir,
                               const std::string& name, const std::string& localName,
                               uint64_t size) const {
  TQueueItem item;
  item.Kind = kind;
  item.RemoteDir = remoteDir;
  item.RemoteName = name;
  item.LocalName = localName;
  item.Size = size;
  item.Login = FJob.Login;
  return item;
}

std::string TFolderJob::EndText() const {
  // Failed folders are also in FLeftOut, so they are taken off: five entries with two failures
  // give "3 left out".
  const uint64_t skipped = FLeftOut.size() - FFailures.size();
  std::string text = std::string(FJob.IsDownload() ? "Listed " : "Created ") +
                     QuotedName(Shown(FJob.RemoteName)) + ": " + Plural(FFiles, "file", "files") +
                     " in " + Plural(FFolders + 1, "folder", "folders");
  if (skipped > 0)
    text += ", " + std::to_string(skipped) + " left out";
  return text;
}
