#include "queue/KeptTimes.h"

#include "net/ErrorReport.h"
#include "net/FTPSocket.h"
#include "net/FileTimes.h"
#include "net/NetLog.h"
#include "net/ServerHints.h"
#include "platform/Exception.h"

#include <functional>

namespace {

bool KnownUnknown(const TFTPSocket& conn, const std::string& command) {
  return conn.Hints && conn.Hints->Unknown(TServerHints::KeyOf(conn.Login), command);
}

// A refusal by a server that knows no such command is logged once for the
// login; any other refusal is about this file and logged for it.
void NoteRefusal(TFTPSocket& conn, const std::string& command, const std::string& aboutFile,
                 const std::string& aboutServer) {
  const int code = conn.AnswerCode();
  const bool unknown = code == 500 || code == 502 || code == 504;
  if (unknown && conn.Hints)
    conn.Hints->NoteUnknown(TServerHints::KeyOf(conn.Login), command);
  NetLog(WorkerLogTag, TLogKind::Event, unknown ? aboutServer : aboutFile);
}

// The file is in place whatever happens here: a failure (the connection
// lost, a local file that will not take its time) is logged, not raised.
void Keeping(const TQueueItem& job, const std::function<void()>& keep) {
  try {
    keep();
  } catch (const Exception& e) {
    NetLog(WorkerLogTag, TLogKind::Error,
           "The time of " + QuotedName(job.RemoteName) + " was not kept: " + e.what());
  }
}

} // namespace

bool AsksDownloadTime(const TFTPSocket& conn, const TQueueItem& job) {
  return !(job.RemoteTimeExact && job.RemoteTime) && !KnownUnknown(conn, "MDTM");
}

void KeepDownloadTime(TFTPSocket& conn, const TQueueItem& job) {
  Keeping(job, [&] {
    std::optional<int64_t> time = job.RemoteTimeExact ? job.RemoteTime : std::nullopt;
    if (!time && !KnownUnknown(conn, "MDTM")) {
      time = conn.AskedModTime();
      if (!time)
        NoteRefusal(conn, "MDTM",
                    "The server did not tell the time of " + QuotedName(job.RemoteName) +
                        " (MDTM): the download keeps the time it was saved at",
                    "The server knows no MDTM: downloads from it keep the time they were saved at");
    }
    if (time)
      SetLocalModTime(job.LocalName, *time);
  });
}

void KeepUploadTime(TFTPSocket& conn, const TQueueItem& job) {
  if (!conn.Features().Has("MFMT") || KnownUnknown(conn, "MFMT"))
    return;
  Keeping(job, [&] {
    if (!conn.SetRemoteModTime(job.RemoteName, LocalModTime(job.LocalName)))
      NoteRefusal(conn, "MFMT",
                  "The server did not take the time of " + QuotedName(job.RemoteName) +
                      " (MFMT): its copy keeps the time of the upload",
                  "The server knows no MFMT: uploads to it keep the time of the upload");
  });
}
