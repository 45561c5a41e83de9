#pragma once

#include "queue/QueueNotify.h"
#include "queue/TransferQueue.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A notification target without a window: records every message and every
// error box, in the order they came.
class RecordingWindow : public TQueueWindow {
public:
  // The kind recorded for an error box.
  static constexpr int ErrorBox = -1;

  void PostQueueNotify(TQueueNotify message) override {
    std::lock_guard hold(FMutex);
    FEvents.push_back(std::move(message));
    FChanged.notify_all();
  }
  // Returns at once where a real box would wait for the user, so a failing job goes on to its
  // QN_DONE unattended.
  void ShowErrorAndWait(const std::string& text) override {
    std::lock_guard hold(FMutex);
    FEvents.push_back({ErrorBox, text, 0});
    FChanged.notify_all();
  }

  std::vector<TQueueNotify> Events() const {
    std::lock_guard hold(FMutex);
    return FEvents;
  }
  std::vector<std::string> Statuses() const { return Texts(QN_STATUS); }
  std::vector<std::string> Errors() const { return Texts(ErrorBox); }
  std::vector<uint32_t> Dones() const {
    std::vector<uint32_t> dones;
    for (const auto& event : Events())
      if (event.WParam == QN_DONE)
        dones.push_back(event.LParam);
    return dones;
  }

  // Waits until `count` jobs have posted QN_DONE.
  bool WaitForDone(std::size_t count, int timeoutMs = 5000) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::unique_lock hold(FMutex);
    return FChanged.wait_until(hold, deadline, [&] { return DoneCount() >= count; });
  }

private:
  // The caller must hold FMutex.
  std::size_t DoneCount() const {
    std::size_t count = 0;
    for (const auto& event : FEvents)
      count += event.WParam == QN_DONE;
    return count;
  }
  std::vector<std::string> Texts(int kind) const {
    std::vector<std::string> texts;
    for (const auto& event : Events())
      if (event.WParam == kind)
        texts.push_back(event.Text);
    return texts;
  }

  mutable std::mutex FMutex;
  mutable std::condition_variable FChanged;
  std::vector<TQueueNotify> FEvents;
};

// Deterministic bytes that differ along the file.
inline std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  return bytes;
}

// Also for a link that points nowhere.
inline bool Exists(const std::string& path) {
  return std::filesystem::exists(std::filesystem::symlink_status(path));
}

inline TFtpLogin Anonymous(int port) {
  return {.Host = "127.0.0.1",
          .Port = static_cast<uint32_t>(port),
          .User = "anonymous",
          .Password = "me@example.com"};
}

// Polls `condition` until it holds or the time-out has passed.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// A window with an engine of one slot behind it: each job queued alone, as
// a single worker ran them.
class EngineWindow : public RecordingWindow {
public:
  explicit EngineWindow(uint32_t responseTimeout = 2) {
    Queue.SetSlots(1);
    Queue.SetResponseTimeout(responseTimeout);
    Queue.SetRetryDelay(std::chrono::milliseconds(10));
  }
  void Download(TQueueItem job) {
    job.Kind = TTransferKind::Download;
    Queue.AddBatch({std::move(job)});
  }
  void Upload(TQueueItem job) {
    job.Kind = TTransferKind::Upload;
    Queue.AddBatch({std::move(job)});
  }

  TTransferQueue Queue{this};
};
