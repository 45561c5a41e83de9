#pragma once

#include "queue/QueueItem.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

class TFTPSocket;
struct TTreeEntry;

// One try of a folder job on its connection. A download walks the server's
// tree, making each local folder inside the chosen one as it is listed; an
// upload reads the local tree (links never followed) and makes each server
// folder it lacks with MKD. Either hands on a file job per file, folder by
// folder, so the files move while the walk goes on. What it leaves out, and
// the folders it could not make (their subtrees go without them), are listed.
class TFolderJob {
public:
  struct THooks {
    std::function<void(const std::string& text)> Status{};
    // The file jobs of one folder (none, for an empty one), for the folder
    // job's batch: once per folder over all tries of the job.
    std::function<void(const std::string& folder, std::vector<TQueueItem> files)> AddFiles{};
  };

  TFolderJob(const TQueueItem& job, const std::atomic<bool>& stop, THooks hooks);

  // Raises a lost connection or a refused top folder; once the walk is
  // through, raises when a folder could not be made.
  void Run(TFTPSocket& conn);
  // "Listed 'pub': 312 files in 20 folders, 3 left out".
  std::string EndText() const;
  // "pub/x: a link, not followed": every entry left out and every folder
  // that could not be made, with why.
  const std::vector<std::string>& LeftOut() const { return FLeftOut; }

private:
  void Download(TFTPSocket& conn);
  void TakeListed(const std::string& remoteFolder, std::vector<TTreeEntry>& entries);
  void Upload(TFTPSocket& conn, const std::string& local, const std::string& remote, int depth);
  bool MakeRemoteFolder(TFTPSocket& conn, const std::string& remote);
  void Hand(const std::string& folder, std::vector<TQueueItem> files);
  void Leave(const std::string& path, const std::string& reason);
  void Fail(const std::string& path, const std::string& reason);
  void CheckStop() const;
  TQueueItem FileJob(TTransferKind kind, const std::string& remoteDir, const std::string& name,
                     const std::string& localName, uint64_t size) const;

  const TQueueItem& FJob;
  const std::atomic<bool>& FStop;
  THooks FHooks;
  // The local folder made for each listed server folder.
  std::map<std::string, std::string> FLocalOf;
  std::vector<std::string> FLeftOut;
  std::vector<std::string> FFailures;
  uint64_t FFiles = 0;
  uint64_t FFolders = 0;
};

// "Creating 'pub/docs' (312 files so far)": an upload's progress.
std::string FolderUploadProgressText(const std::string& remoteFolder, uint64_t files);

// Makes `name` (one name, made safe already) inside the existing `parent`
// folder, or takes the folder there under that name. The name is shortened
// to what the disk takes; one taken by anything but a folder (a file, a
// link, even one to a folder) gives the first free "name(2)", ... instead.
// The folder's path; an Exception when it cannot be made.
std::string MakeLocalFolder(const std::string& parent, const std::string& name);
