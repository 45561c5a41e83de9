#pragma once

#include "queue/QueueNotify.h"
#include "queue/TransferQueue.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

// Stands in for the window: counts the texts and the ends of the jobs, and
// wakes the main thread when the batch has ended.
class TEngineWindow : public TQueueWindow {
public:
  void PostQueueNotify(TQueueNotify message) override {
    {
      std::lock_guard hold(FMutex);
      switch (message.WParam) {
      case QN_STATUS:
        ++Texts;
        return;
      case QN_DONE:
        Failed += DoneCompleted(message.LParam) ? 0 : 1;
        ++Done;
        return;
      case QN_BATCH:
        FBatchEnded = true;
        break;
      default:
        return;
      }
    }
    FChanged.notify_all();
  }
  void ShowErrorAndWait(const std::string& text) override {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
  void WaitForBatch() {
    std::unique_lock hold(FMutex);
    FChanged.wait(hold, [&] { return FBatchEnded; });
  }

  int Texts = 0;
  int Done = 0;
  int Failed = 0;

private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  bool FBatchEnded = false;
};
