#pragma once

#include "net/FtpLogin.h"
#include "queue/ExistsQuestion.h"

#include <atomic>
#include <cstdint>
#include <string>

// A job of the transfer queue: never 0, never reused in a run.
using TJobId = uint64_t;

// Notification kinds of the worker's messages to the window.
constexpr int QN_STATUS = 1;
constexpr int QN_DONE = 2;
// The last job of a batch has ended; LParam holds how many of its jobs failed.
constexpr int QN_BATCH = 3;

// One message from a worker: a status text (QN_STATUS; empty clears the bar),
// the end of a job (QN_DONE; LParam packs Completed and IsDownload) or of a
// batch (QN_BATCH).
struct TQueueNotify {
  int WParam = 0;
  std::string Text;
  uint32_t LParam = 0;
  // The job it is about (0 for a batch's end), and its batch.
  TJobId Job = 0;
  uint64_t Batch = 0;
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

// The worker's only way to the window. Every call comes from a worker thread.
class TQueueWindow {
public:
  virtual ~TQueueWindow() = default;
  // Queues the message for the window's own thread and returns at once.
  virtual void PostQueueNotify(TQueueNotify message) = 0;
  // Shows an error box on the window's thread and returns once it is closed.
  virtual void ShowErrorAndWait(const std::string& text) = 0;
  // Asks the user for the password of a named login whose password was not
  // kept (a restored queue); false when none was given. Returns once answered.
  virtual bool AskPassword(const TFtpLogin& login, std::string& password) {
    (void)login;
    (void)password;
    return false;
  }
  // Asks the user what to do with a file whose target is there already;
  // returns once answered, or at once (Skip) when `stop` is set meanwhile.
  // The engine asks one question at a time.
  virtual TExistsReply AskExists(const TExistsQuestion& question, const std::atomic<bool>& stop) {
    (void)question;
    (void)stop;
    return {};
  }
};
