#pragma once

#include "net/NetLog.h"

#include <QPlainTextEdit>
#include <QStringList>
#include <QTimer>

#include <mutex>
#include <string>

// The message log pane: every line of the tagged connections with a time
// stamp, the last MaxLines of them, read-only and copyable. It is the net
// layer's log sink while it exists; lines from any thread are handed to the
// window's thread in batches, at most one every FlushIntervalMs.
class TMessageLog : public QPlainTextEdit {
public:
  static constexpr int MaxLines = 10000;
  static constexpr int FlushIntervalMs = 100;

  explicit TMessageLog(QWidget* parent = nullptr);
  ~TMessageLog() override;

  // Thread-safe; the line shows once the window's thread gets to it.
  void Append(const std::string& tag, TLogKind kind, const std::string& text);
  // Shows what is waiting at once (the window's thread only).
  void Flush();
  // "12:34:56.789 [browse] > user anonymous".
  static QString FormatLine(const QString& time, const std::string& tag, TLogKind kind,
                            const std::string& text);

protected:
  // Copy and Select All belong to the pane while it has the focus, not to the
  // window's own Ctrl+C.
  bool event(QEvent* event) override;

private:
  std::mutex FLock;
  QStringList FPending;
  // The window's thread only.
  QTimer FFlushTimer;
};
