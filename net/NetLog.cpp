/*
 * Hands log lines to one process-wide sink. A single mutex is held both while the sink is
 * exchanged and while it runs, so the sink must not call back into these functions.
 */
#include "net/NetLog.h"

#include "platform/CompareText.h"

#include <mutex>

namespace {

std::mutex& SinkLock() {
  static std::mutex lock;
  return lock;
}
const void* SinkOwner = nullptr;
TNetLogSink Sink;

} // namespace

void SetNetLogSink(const void* owner, TNetLogSink sink) {
  std::lock_guard<std::mutex> hold(SinkLock());
  SinkOwner = owner;
  Sink = std::move(sink);
}

void RemoveNetLogSink(const void* owner) {
  std::lock_guard<std::mutex> hold(SinkLock());
  // An owner whose sink was already replaced leaves the newer one alone.
  if (SinkOwner != owner)
    return;
  SinkOwner = nullptr;
  Sink = nullptr;
}

void NetLog(const std::string& tag, TLogKind kind, const std::string& text) {
  if (tag.empty())
    return;
  std::lock_guard<std::mutex> hold(SinkLock());
  if (Sink)
    Sink(tag, kind, kind == TLogKind::Sent ? MaskPassword(text) : text);
}

std::string MaskPassword(const std::string& line) {
  if (line.size() >= 5 && CompareText(line.substr(0, 5), "pass ") == 0)
    return line.substr(0, 4) + " ****";
  return line;
}
