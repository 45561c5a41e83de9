/*
 * Starts queued jobs on worker threads and holds what the window and those workers share: the
 * current worker, one parked connection, the response time-out and the TLS settings. A started
 * worker can be stopped from here only once RegisterWorker has recorded it. The worker pointer and
 * the parked connection are reached under QueueLock, while the time-out is atomic and the TLS
 * settings have a mutex of their own.
 */
#include "queue/FTPQueue.h"

#include "net/FTPSocket.h"
#include "platform/Semaphore.h"
#include "queue/QueueThread.h"

#include <atomic>
#include <mutex>

namespace {

// The only state shared between the window and the workers, all under QueueLock.
std::unique_ptr<TFTPSocket>& ParkedConnection() {
  // Destroyed at program end without a quit command.
  static std::unique_ptr<TFTPSocket> parked;
  return parked;
}
TQueueThread* CurrentWorker = nullptr;

std::atomic<uint32_t> ResponseTimeoutSeconds{16};

std::mutex TlsSettingsMutex;
TTlsSettings& SharedTlsSettings() {
  static TTlsSettings settings;
  return settings;
}

void StartJob(TQueueWindow* window, TQueueItem job) {
  auto* worker = new TQueueThread(window, std::move(job));
  try {
    // Once Start has returned, the worker is not touched here again; only a failed start leaves it
    // to be deleted.
    worker->Start();
  } catch (...) {
    delete worker;
    throw;
  }
}

} // namespace

TSemaphore& QueueLock() {
  static TSemaphore lock("", 1);
  return lock;
}

void RegisterWorker(TQueueThread* worker) {
  TSemaphoreLock hold(QueueLock());
  CurrentWorker = worker;
}

void UnregisterWorker(TQueueThread* worker) {
  TSemaphoreLock hold(QueueLock());
  // The window may already have started the next worker.
  if (CurrentWorker == worker)
    CurrentWorker = nullptr;
}

uint32_t QueueResponseTimeout() {
  return ResponseTimeoutSeconds;
}

void SetQueueResponseTimeout(uint32_t seconds) {
  ResponseTimeoutSeconds = seconds;
}

void SetQueueTlsSettings(TTlsSettings settings) {
  std::lock_guard<std::mutex> hold(TlsSettingsMutex);
  SharedTlsSettings() = std::move(settings);
}

TTlsSettings QueueTlsSettings() {
  std::lock_guard<std::mutex> hold(TlsSettingsMutex);
  // The copy is made before the lock is released, so a caller never gets settings half replaced.
  return SharedTlsSettings();
}

void StartDownload(TQueueWindow* window, TQueueItem job) {
  job.Kind = TTransferKind::Download;
  StartJob(window, std::move(job));
}

void StartUpload(TQueueWindow* window, TQueueItem job) {
  job.Kind = TTransferKind::Upload;
  StartJob(window, std::move(job));
}

void StopCurrentTransfer() {
  TSemaphoreLock hold(QueueLock());
  // Terminate is called with the lock held, so the worker cannot unregister between the check and
  // the call.
  if (CurrentWorker)
    CurrentWorker->Terminate();
}

bool IsTransferRunning() {
  TSemaphoreLock hold(QueueLock());
  return CurrentWorker != nullptr;
}

std::unique_ptr<TFTPSocket> TakeParked(const TFtpLogin& login) {
  TSemaphoreLock hold(QueueLock());
  auto& parked = ParkedConnection();
  // Moving out empties the slot, so a connection goes to one taker; one for another login stays
  // parked.
  if (parked && parked->Login == login)
    return std::move(parked);
  return nullptr;
}

void Park(std::unique_ptr<TFTPSocket> Conn) {
  if (!Conn)
    return;
  TSemaphoreLock hold(QueueLock());
  auto& parked = ParkedConnection();
  if (parked) {
    // Says quit to the displaced server.
    parked->Close();
    parked.reset();
  }
  parked = std::move(Conn);
}
