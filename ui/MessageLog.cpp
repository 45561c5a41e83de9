/*
 * Collects log lines from any thread and shows them in the pane in batches. Append formats a line
 * and puts it in FPending under FLock; the first line of a batch posts a call to the window's
 * thread, which starts FFlushTimer, and its timeout runs Flush. Flush takes the whole list at once
 * and appends it as one text.
 */
#include "ui/MessageLog.h"

#include "platform/LogClock.h"
#include "ui/Strings.h"

#include <QFont>
#include <QKeyEvent>
#include <QMetaObject>

TMessageLog::TMessageLog(QWidget* parent) : QPlainTextEdit(parent) {
  setReadOnly(true);
  setMaximumBlockCount(MaxLines);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  // Comes after setReadOnly, which chooses interaction flags of its own; the keyboard flag allows
  // selecting without a mouse.
  setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  QFont font("Courier New", 8);
  font.setStyleHint(QFont::TypeWriter);
  setFont(font);
  FFlushTimer.setSingleShot(true);
  FFlushTimer.setInterval(FlushIntervalMs);
  connect(&FFlushTimer, &QTimer::timeout, this, &TMessageLog::Flush);
  SetNetLogSink(this, [this](const std::string& tag, TLogKind kind, const std::string& text) {
    Append(tag, kind, text);
  });
}

TMessageLog::~TMessageLog() {
  // The sink's lambda holds this, so it is removed before the lock and the pending list are
  // destroyed.
  RemoveNetLogSink(this);
}

QString TMessageLog::FormatLine(const QString& time, const std::string& tag, TLogKind kind,
                                const std::string& text) {
  // Indexed by the value of TLogKind, so the marks must stay in the order of that enum.
  static const char* const marks[] = {">", "<", "*", "!"};
  // One arg call with four values fills the places in a single pass, so a "%1" inside the logged
  // text is left alone.
  return QString("%1 [%2] %3 %4")
      .arg(time, FromBytes(tag), marks[static_cast<int>(kind)], FromBytes(text));
}

void TMessageLog::Append(const std::string& tag, TLogKind kind, const std::string& text) {
  // Formatted before the lock is taken, so other threads wait only while the list changes.
  QString line = FormatLine(QString::fromLatin1(LocalClockTime()), tag, kind, text);
  std::lock_guard<std::mutex> hold(FLock);
  FPending.append(std::move(line));
  // A flood while the window is busy keeps no more than the pane would.
  if (FPending.size() > MaxLines)
    FPending.removeFirst();
  // One batch per interval, so a busy connection costs the window little.
  if (FPending.size() == 1)
    QMetaObject::invokeMethod(
        this,
        [this] {
          // Runs in the window's thread, since a timer must be started from the thread it lives
          // in. Starting an active timer again would push the waiting flush back.
          if (!FFlushTimer.isActive())
            FFlushTimer.start();
        },
        Qt::QueuedConnection);
}

void TMessageLog::Flush() {
  QStringList lines;
  {
    std::lock_guard<std::mutex> hold(FLock);
    // The swap leaves FPending empty, so the next Append sees a size of 1 and posts again. The
    // text is added after the lock is released, so logging threads do not wait for the pane.
    lines.swap(FPending);
  }
  if (!lines.isEmpty())
    appendPlainText(lines.join('\n'));
}

bool TMessageLog::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
      // Accepting a ShortcutOverride makes Qt deliver the key to this widget as an ordinary key
      // press instead of triggering a shortcut.
      event->accept();
      return true;
    }
  }
  return QPlainTextEdit::event(event);
}
