#pragma once

#include "queue/FTPQueue.h"
#include "queue/QueueItem.h"
#include "queue/TransferProgress.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class TFTPSocket;

// One transfer on a thread of its own. It registers as the current worker
// when created, runs its job once started, and frees itself at the end.
class TQueueThread {
public:
  // Works on its own copy of the queued record.
  TQueueThread(TQueueWindow* Wnd, TQueueItem job);
  // Unregisters, unless a newer worker has registered meanwhile.
  ~TQueueThread();
  TQueueThread(const TQueueThread&) = delete;
  TQueueThread& operator=(const TQueueThread&) = delete;

  // Runs the job on a detached thread; the object is gone once it has ended.
  void Start();
  // The stop request; call with QueueLock held. Also stops a transfer that
  // waits on a silent server or on one which takes no more data.
  void Terminate();

private:
  void Execute();
  // A reused connection that fails its first command is replaced once by a
  // fresh login.
  void RunJob();
  // Connects and logs in on Conn (a new connection when none).
  void OpenConnection();
  // Enters RemoteDir and moves the file.
  void Transfer();
  void BlockDone(TFTPSocket& sender, uint32_t blockSize);
  void PostStatus(const std::string& text);
  // A status with the bytes moved so far, for the window's progress bar.
  void PostProgress(const std::string& text);
  void PostDone(bool completed);

  TQueueWindow* Wnd;
  TQueueItem FJob;
  std::atomic<bool> Terminated{false};
  std::unique_ptr<TFTPSocket> Conn;
  TTransferProgress FProgress;
  uint32_t FStartTick = 0;
};

// The registration of the current worker; both take QueueLock.
void RegisterWorker(TQueueThread* worker);
void UnregisterWorker(TQueueThread* worker);
// The response time-out for the workers' new connections.
uint32_t QueueResponseTimeout();
