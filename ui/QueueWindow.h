#pragma once

#include "queue/QueueNotify.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QWidget;

// The main window's side of the workers' notifications. They wait here until
// the window takes them (Deliver, from its clock); only while the window has
// asked to be woken does a notification post an event, one until the next
// Deliver, so a busy queue costs the window's thread no wake-up per job. Of
// the status texts only the latest is kept. A box (an error, a password
// question) is posted at once and opens on the GUI thread without blocking
// it; the worker waits until the user closes it.
class TQueueWindowBridge : public QObject, public TQueueWindow {
public:
  using THandler = std::function<void(const TQueueNotify&)>;

  TQueueWindowBridge(QWidget* window, THandler handler);
  ~TQueueWindowBridge() override;

  // From now on posts are dropped, notifications not yet handled are not
  // handled any more, and a worker waiting at a box is let go at once (the
  // box closes).
  void Shutdown();

  void PostQueueNotify(TQueueNotify message) override;
  // Hands the waiting notifications to the handler, in order, the latest
  // status text last.
  void Deliver();
  // Whether a notification wakes the window (posts an event); when switched
  // on with notifications waiting, one is posted at once.
  void SetWaking(bool waking);
  void ShowErrorAndWait(const std::string& text) override;
  bool AskPassword(const TFtpLogin& login, std::string& password) override;
  // The "File Exists" box; a stop closes it and skips.
  TExistsReply AskExists(const TExistsQuestion& question, const std::atomic<bool>& stop) override;

  // The question of the password box.
  static QString PasswordQuestion(const TFtpLogin& login);

  struct TState;
  struct TBoxWait;

protected:
  bool event(QEvent* event) override;

private:
  // Posts the box and waits until it has closed; false when it never opened,
  // or `stop` was set first (the box is closed then).
  bool WaitForBox(class TBoxEvent* event, const std::shared_ptr<TBoxWait>& wait,
                  const std::atomic<bool>* stop = nullptr);
  void OpenBox(TBoxEvent& event);
  QWidget* MakeBox(TBoxEvent& event);
  void CloseBoxOf(const std::shared_ptr<TBoxWait>& wait);

  QWidget* FWindow;
  THandler FHandler;
  std::shared_ptr<TState> FState;
  // The boxes open now, with their worker's wait; Shutdown closes them.
  std::vector<std::pair<QPointer<QWidget>, std::shared_ptr<TBoxWait>>> FBoxes;
};
