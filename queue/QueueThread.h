#pragma once

#include "queue/FTPQueue.h"
#include "queue/QueueItem.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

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
  void PostStatus(const std::string& text);
  // A status with the bytes moved so far, for the window's progress bar.
  void PostProgress(const std::string& text, uint64_t bytesDone);
  void PostDone(bool completed);

  TQueueWindow* Wnd;
  TQueueItem FJob;
  std::atomic<bool> Terminated{false};
};

// The registration of the current worker; both take QueueLock.
void RegisterWorker(TQueueThread* worker);
void UnregisterWorker(TQueueThread* worker);
// The response time-out for the workers' new connections.
uint32_t QueueResponseTimeout();
