#pragma once

#include "net/TlsSettings.h"
#include "queue/QueueItem.h"

#include <cstdint>
#include <memory>
#include <string>

class TFTPSocket;
class TSemaphore;

// Notification kinds of the worker's messages to the window.
constexpr int QN_STATUS = 1;
constexpr int QN_DONE = 2;

// One message from a worker: a status text (QN_STATUS; empty clears the bar)
// or the end of a job (QN_DONE; LParam packs Completed and IsDownload).
struct TQueueNotify {
  int WParam = 0;
  std::string Text;
  uint32_t LParam = 0;
  // A status of a running transfer: the bytes moved and the expected total.
  bool Progress = false;
  uint64_t BytesDone = 0;
  uint64_t BytesTotal = 0;
};

inline uint32_t PackDone(bool completed, bool isDownload) {
  return (completed ? 1u : 0u) | ((isDownload ? 1u : 0u) << 16);
}
inline bool DoneCompleted(uint32_t lParam) {
  return (lParam & 0xFFFF) != 0;
}
inline bool DoneIsDownload(uint32_t lParam) {
  return (lParam >> 16) != 0;
}

// The worker's only way to the window. Both calls come from the worker thread.
class TQueueWindow {
public:
  virtual ~TQueueWindow() = default;
  // Queues the message for the window's own thread and returns at once.
  virtual void PostQueueNotify(TQueueNotify message) = 0;
  // Shows an error box on the window's thread and returns once it is closed.
  virtual void ShowErrorAndWait(const std::string& text) = 0;
};

// Start one worker for the record and return at once; `window` may be null
// (post nothing). The function, not the record's Kind, says which way it goes.
void StartDownload(TQueueWindow* window, TQueueItem job);
void StartUpload(TQueueWindow* window, TQueueItem job);

void StopCurrentTransfer();
bool IsTransferRunning();

// The parked connection: taken only by a job (or the window) for an equal
// login record; parking another closes the old one with quit.
std::unique_ptr<TFTPSocket> TakeParked(const TFtpLogin& login);
void Park(std::unique_ptr<TFTPSocket> Conn);

TSemaphore& QueueLock();

// The response time-out of the workers' connections (16 s; tests use less).
void SetQueueResponseTimeout(uint32_t seconds);

// How the workers' new connections check TLS peers (the window's settings and
// trust store); a worker never asks about a certificate.
void SetQueueTlsSettings(TTlsSettings settings);
TTlsSettings QueueTlsSettings();
