#pragma once

#include "net/NetLog.h"

#include <mutex>
#include <string>
#include <vector>

// The net log's sink while it lives: each line as "tag mark text", the mark
// one of > < * ! (sent, received, event, error), from whichever thread.
class NetLogRecorder {
public:
  NetLogRecorder() {
    SetNetLogSink(this, [this](const std::string& tag, TLogKind kind, const std::string& text) {
      std::lock_guard<std::mutex> hold(FMutex);
      FLines.push_back(tag + " " + "><*!"[static_cast<int>(kind)] + " " + text);
    });
  }
  ~NetLogRecorder() { RemoveNetLogSink(this); }
  NetLogRecorder(const NetLogRecorder&) = delete;
  NetLogRecorder& operator=(const NetLogRecorder&) = delete;

  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> hold(FMutex);
    return FLines;
  }

private:
  mutable std::mutex FMutex;
  std::vector<std::string> FLines;
};
