#pragma once

#include "queue/FTPQueue.h"

#include <QObject>

#include <functional>
#include <memory>

class QWidget;

// The main window's side of the workers' notifications: each one becomes a
// posted event handled on the GUI thread. An error box opens there without
// blocking the thread; the worker waits until the user closes it.
class TQueueWindowBridge : public QObject, public TQueueWindow {
public:
  using THandler = std::function<void(const TQueueNotify&)>;

  TQueueWindowBridge(QWidget* window, THandler handler);
  // Posts stop being delivered and waiting workers are let go; then waits
  // for the running worker, which calls nothing here any more.
  ~TQueueWindowBridge() override;

  void PostQueueNotify(TQueueNotify message) override;
  void ShowErrorAndWait(const std::string& text) override;

  struct TState;

protected:
  bool event(QEvent* event) override;

private:
  void OpenErrorBox(class TErrorBoxEvent& event);

  QWidget* FWindow;
  THandler FHandler;
  std::shared_ptr<TState> FState;
};
