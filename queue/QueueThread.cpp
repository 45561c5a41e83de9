#include "queue/QueueThread.h"

#include "net/FTPSocket.h"
#include "net/NetLog.h"
#include "net/TextTokens.h"
#include "platform/Exception.h"
#include "platform/TickCount.h"

#include <thread>

namespace {

// A parked session that has gone silent is given this long to answer its
// first command before the job logs in afresh, instead of the whole
// response time-out (some servers stop serving an idle session silently).
constexpr uint32_t ParkedProbeSeconds = 2;

// Servers drop idle sessions; a parked connection may have lost its server
// while it waited. A close that has already arrived shows without reading.
bool ConnectionDead(TFTPSocket& conn) {
  return !conn.Connected() || conn.PeerHungUp();
}

// The workers' connections in the message log.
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
  try {
    RunJob();
    completed = true;
  } catch (const std::exception& error) {
    failed = true;
    message = error.what();
  }
  const uint64_t moved = Conn ? Conn->BytesTransferred() : 0;
  const uint32_t spent = GetTickCount() - FStartTick;
  try {
    if (Conn) {
      // A closed connection (a reply that never came, a server that hung up)
      // is of no use to the next job.
      if (Conn->Connected())
        Park(std::move(Conn));
      else
        Conn.reset();
    }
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

void TQueueThread::RunJob() {
  Conn = TakeParked(FJob.Login);
  bool reused = Conn != nullptr;
  if (reused && ConnectionDead(*Conn))
    reused = false;
  if (!reused)
    OpenConnection();
  else
    Conn->ProbeNextReply(ParkedProbeSeconds);
  try {
    Transfer();
  } catch (const Exception&) {
    // Any failure of its first command counts as dead: a firewall may drop
    // an idle session without a word, a server may stop serving it, hang up
    // or refuse it (a log-in it has forgotten). Nothing has moved yet: log in
    // afresh, once.
    if (!reused || !Conn->AtProbedCommand())
      throw;
    OpenConnection();
    Transfer();
  }
}

void TQueueThread::Transfer() {
  // On a reused connection already there, nothing is sent.
  Conn->EnterDir(FJob.RemoteDir);
  TTransferRequest request{
      .RemoteName = FJob.RemoteName,
      .LocalName = FJob.LocalName,
      .ListedSize = FJob.IsDownload() ? FJob.Size : 0,
      .OnBlock = [this](TFTPSocket& sender, uint32_t blockSize) { BlockDone(sender, blockSize); },
      .Stop = &Terminated};
  FStartTick = GetTickCount();
  FProgress.Reset(FJob.Size, FStartTick);
  PostProgress((FJob.IsDownload() ? "Downloading " : "Uploading ") + Quoted(FJob.RemoteName));
  if (FJob.IsDownload())
    Conn->RetrieveFile(request);
  else
    Conn->StoreFile(request);
}

void TQueueThread::OpenConnection() {
  if (!Conn) {
    Conn = std::make_unique<TFTPSocket>();
    Conn->LogTag = LogTag;
  }
  Conn->ResponseTimeout = QueueResponseTimeout();
  Conn->TlsSettings = QueueTlsSettings();
  Conn->Login = FJob.Login;
  PostStatus("Connecting to " + FormatHostPort(FJob.Login.Host, static_cast<int>(FJob.Login.Port)));
  Conn->Open();
}

void TQueueThread::BlockDone(TFTPSocket& sender, uint32_t blockSize) {
  if (Terminated)
    sender.Aborted = true;
  std::string progress;
  if (FProgress.Add(blockSize, GetTickCount(), progress))
    PostProgress((FJob.IsDownload() ? "Downloading " : "Uploading ") + Quoted(FJob.RemoteName) +
                 " " + progress);
}

void TQueueThread::PostProgress(const std::string& text) {
  if (!Wnd)
    return;
  TQueueNotify message{QN_STATUS, text, 0};
  message.Progress = true;
  message.BytesDone = FProgress.BytesDone();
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
