#pragma once

#include "queue/QueueItem.h"

#include <cstdint>
#include <optional>
#include <string>

// What the server says about its copy of a file being edited here (SIZE and
// MDTM); a field is empty where the server did not answer.
struct TServerFacts {
  std::optional<uint64_t> Size;
  // Seconds since 1970 (UTC).
  std::optional<int64_t> Modified;
};

// The server's copy now against the one the local copy was made from.
enum class TServerCopy {
  Unchanged, // every fact known both times is the same
  Changed,   // a fact differs, or the server no longer gives one it gave
  Unknown,   // nothing to compare: the server gave neither fact at download
};
TServerCopy CompareServerCopy(const TServerFacts& seen, const TServerFacts& now);

// The answers to "the local copy was saved".
enum class TSaveAnswer { Upload, Discard, KeepWatching };

enum class TEditStep {
  Upload,       // send the copy back over the server's
  AskOverwrite, // the server's copy changed meanwhile: ask before replacing it
  StopWatching, // leave the server alone and forget the copy
  KeepWatching, // nothing now; ask again on the next save
};
TEditStep StepAfterSave(TSaveAnswer answer, TServerCopy server);

// "5 bytes, changed 2027-01-02 15:04:05 UTC" (the parts known), for the
// question before an overwrite; empty when nothing is known.
std::string DescribeServerFacts(const TServerFacts& facts);

// The local copy's size and change time: a save changes them, a look does not.
struct TLocalStamp {
  uint64_t Size = 0;
  int64_t ModifiedNs = 0;
  bool operator==(const TLocalStamp&) const = default;
};

// A server's file opened for editing: the way back and what was last seen
// on both sides.
struct TEditedFile {
  TQueueItem Upload; // login, folder, name and the local copy
  TServerFacts Seen; // the server's copy at download or after the last upload
  TLocalStamp Local;
  uint64_t DownloadJob = 0;
  uint64_t UploadJob = 0;
  bool Watching = false;
  // Looks that found no file (an editor replacing it by rename).
  int Missing = 0;
};
