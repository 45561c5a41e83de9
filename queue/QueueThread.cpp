#include "queue/QueueThread.h"

#include "net/FTPSocket.h"
#include "net/NetLog.h"
#include "net/ServerHints.h"
#include "queue/JobRunner.h"

#include <thread>

namespace {

const std::string LogTag = "worker";

std::string Quoted(const std::string& name) {
  return "'" + name + "'";
}

} // namespace

TQueueThread::TQueueThread(TQueueWindow* wnd, TQueueItem job) : Wnd(wnd), FJob(std::move(job)) {
  RegisterWorker(this);
}

TQueueThread::~TQueueThread() {
  UnregisterWorker(this);
}

void TQueueThread::Start() {
  std::thread([this] {
    Execute();
    delete this;
  }).detach();
}

void TQueueThread::Terminate() {
  // The block events stop a transfer that moves; the transfer's waits see
  // the flag too (its request's stop), so one that waits on a silent server stops.
  Terminated = true;
}

void TQueueThread::Execute() {
  bool completed = false;
  bool failed = false;
  std::string message;
  TJobRunner runner(FJob,
                    {.ResponseTimeout = QueueResponseTimeout(),
                     .Tls = QueueTlsSettings(),
                     .Hints = &ProcessServerHints()},
                    Terminated,
                    {.TakeParked = TakeParked,
                     .Status = [this](const std::string& text, const TTransferProgress* progress) {
                       if (progress)
                         PostProgress(text, progress->BytesDone());
                       else
                         PostStatus(text);
                     }});
  try {
    runner.Run();
    completed = true;
  } catch (const std::exception& error) {
    failed = true;
    message = error.what();
  }
  const uint64_t moved = runner.Moved();
  const uint32_t spent = runner.Spent();
  try {
    // A closed connection (a reply that never came, a server that hung up)
    // is of no use to the next job.
    if (auto conn = runner.TakeConnection(); conn && conn->Connected())
      Park(std::move(conn));
  } catch (const std::exception& error) {
    if (!failed)
      message = error.what();
    failed = true;
    completed = false;
  }
  try {
    if (failed) {
      NetLog(LogTag, TLogKind::Error, message);
      PostStatus(TTransferProgress::FailureText(message));
    } else if (completed && !Terminated) {
      PostStatus(TTransferProgress::EndText(FJob.IsDownload(), FJob.RemoteName, moved, spent));
    } else {
      PostStatus("");
    }
    if (failed && Wnd)
      Wnd->ShowErrorAndWait((FJob.IsDownload() ? "Error downloading " : "Error uploading ") +
                            Quoted(FJob.RemoteName) + "\r\r" + message);
  } catch (const std::exception&) {
    // The end of the job must still reach the window, or the queue stalls.
  }
  PostDone(completed);
}

void TQueueThread::PostProgress(const std::string& text, uint64_t bytesDone) {
  if (!Wnd)
    return;
  TQueueNotify message{QN_STATUS, text, 0};
  message.Progress = true;
  message.BytesDone = bytesDone;
  message.BytesTotal = FJob.Size;
  Wnd->PostQueueNotify(std::move(message));
}

void TQueueThread::PostStatus(const std::string& text) {
  if (Wnd)
    Wnd->PostQueueNotify({QN_STATUS, text, 0});
}

void TQueueThread::PostDone(bool completed) {
  if (Wnd)
    Wnd->PostQueueNotify({QN_DONE, {}, PackDone(completed, FJob.IsDownload())});
}
