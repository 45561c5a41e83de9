#pragma once

#include "net/FileItem.h"
#include "net/FtpLogin.h"
#include "queue/ExistingFile.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

// A file's transfer, or a whole folder tree's (walked by the engine, which
// queues a file job per file in the same batch).
enum class TTransferKind : char {
  Download = 'D',
  Upload = 'U',
  FolderDownload = 'd',
  FolderUpload = 'u'
};

// One queued transfer: everything it needs, copied from the browsing
// connection when it was queued. The window keeps it on its queue row and
// hands it to the worker whole. A folder job's RemoteDir and RemoteName name
// the server's folder (the upload's new one), LocalName the local folder.
struct TQueueItem {
  TTransferKind Kind = TTransferKind::Download;
  std::string RemoteName;
  std::string RemoteDir;
  std::string LocalName;
  uint64_t Size = 0;
  // When the server's file was last changed, as its listing showed it when
  // queued (seconds since 1970, UTC); none when unknown.
  std::optional<int64_t> RemoteTime{};
  // RemoteTime is to the second (MLSD facts): a download takes it without
  // asking the server again.
  bool RemoteTimeExact = false;
  // The data-connection mode and the encryption are those in force when it starts.
  TFtpLogin Login;
  // Where a download is written until it is complete (LocalName + ".part");
  // empty until the engine has chosen the local name. A later try of the job
  // goes on from what it holds.
  std::string PartName{};
  // An upload whose earlier try sent bytes: the next one goes on from the
  // size of the server's file.
  bool UploadBegun = false;
  // A folder job: the folders (server paths, or local ones for an upload)
  // whose files it has queued, so a later try or the restored queue does not
  // queue them again.
  std::set<std::string> FoldersQueued{};
  // What to do when its target is there already, over the batch's answer and
  // the setting: set by the command that queues it (an edited file goes
  // back over its server copy) or by the user's answer for this job, so a
  // later try does not ask again.
  std::optional<TExistsAnswer> WhenExists{};
  // The download replaces the file under its local name when complete (the
  // user's answer); else it never takes the place of a file.
  bool Replaces = false;

  // From the server to here, a file or a folder.
  bool IsDownload() const {
    return Kind == TTransferKind::Download || Kind == TTransferKind::FolderDownload;
  }
  bool IsFolder() const {
    return Kind == TTransferKind::FolderDownload || Kind == TTransferKind::FolderUpload;
  }
  // The listed row's time of the server's file, and whether it is exact.
  void TakeListedTime(const TFileItem& listed) {
    RemoteTime = listed.Modified;
    RemoteTimeExact = listed.ModifiedExact;
  }
};

// What the engine's connections and events are tagged with in the message log.
inline const std::string WorkerLogTag = "worker";

// A download is written under its local name with this added until it is complete.
inline const std::string PartSuffix = ".part";

// A download whose checksum differed from the server's is kept under its local name with this
// added (never under the name itself).
inline const std::string UnverifiedSuffix = ".unverified";

inline std::string PartNameOf(const std::string& localName) {
  return localName + PartSuffix;
}
