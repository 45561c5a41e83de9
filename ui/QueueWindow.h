#pragma once

#include "queue/QueueNotify.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QWidget;

// The main window's side of the workers' notifications: each one becomes a
// posted event handled on the GUI thread. A box (an error, a password
// question) opens there without blocking the thread; the worker waits until
// the user closes it.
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
  void ShowErrorAndWait(const std::string& text) override;
  bool AskPassword(const TFtpLogin& login, std::string& password) override;

  // The question of the password box.
  static QString PasswordQuestion(const TFtpLogin& login);

  struct TState;
  struct TBoxWait;

protected:
  bool event(QEvent* event) override;

private:
  // Posts the box and waits until it has closed; false when it never opened.
  bool WaitForBox(class TBoxEvent* event, const std::shared_ptr<TBoxWait>& wait);
  void OpenBox(TBoxEvent& event);

  QWidget* FWindow;
  THandler FHandler;
  std::shared_ptr<TState> FState;
  // The boxes open now; Shutdown closes them.
  QList<QPointer<QWidget>> FBoxes;
};
