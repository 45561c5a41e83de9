#include "ui/QueueWindow.h"

#include "ui/MessageBoxes.h"
#include "ui/Strings.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMessageBox>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

struct TQueueWindowBridge::TState {
  std::mutex Mutex;
  std::condition_variable BoxClosed;
  bool Alive = true;
};

namespace {

const QEvent::Type NotifyEventType = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type ErrorBoxEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

// Owns its message, so one that is never delivered leaks nothing.
class TNotifyEvent : public QEvent {
public:
  explicit TNotifyEvent(TQueueNotify message)
      : QEvent(NotifyEventType), Message(std::move(message)) {}
  TQueueNotify Message;
};

} // namespace

// One box's life as its worker sees it.
struct TBoxWait {
  bool Closed = false;
};

static void CloseWait(const std::shared_ptr<TQueueWindowBridge::TState>& state,
                      const std::shared_ptr<TBoxWait>& wait) {
  std::lock_guard hold(state->Mutex);
  wait->Closed = true;
  state->BoxClosed.notify_all();
}

// Lets its worker go when it is dropped undelivered.
class TErrorBoxEvent : public QEvent {
public:
  TErrorBoxEvent(std::string text, std::shared_ptr<TQueueWindowBridge::TState> state,
                 std::shared_ptr<TBoxWait> wait)
      : QEvent(ErrorBoxEventType), Text(std::move(text)), State(std::move(state)),
        Wait(std::move(wait)) {}
  ~TErrorBoxEvent() override {
    if (!Opened)
      CloseWait(State, Wait);
  }
  std::string Text;
  std::shared_ptr<TQueueWindowBridge::TState> State;
  std::shared_ptr<TBoxWait> Wait;
  bool Opened = false;
};

TQueueWindowBridge::TQueueWindowBridge(QWidget* window, THandler handler)
    : QObject(window), FWindow(window), FHandler(std::move(handler)),
      FState(std::make_shared<TState>()) {}

TQueueWindowBridge::~TQueueWindowBridge() {
  {
    std::lock_guard hold(FState->Mutex);
    FState->Alive = false;
    FState->BoxClosed.notify_all();
  }
  // Normally the window has already waited for the worker while closing.
  StopCurrentTransfer();
  while (IsTransferRunning())
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void TQueueWindowBridge::PostQueueNotify(TQueueNotify message) {
  std::lock_guard hold(FState->Mutex);
  if (FState->Alive)
    QCoreApplication::postEvent(this, new TNotifyEvent(std::move(message)));
}

void TQueueWindowBridge::ShowErrorAndWait(const std::string& text) {
  auto wait = std::make_shared<TBoxWait>();
  std::unique_lock hold(FState->Mutex);
  if (!FState->Alive)
    return;
  QCoreApplication::postEvent(this, new TErrorBoxEvent(text, FState, wait));
  FState->BoxClosed.wait(hold, [&] { return wait->Closed || !FState->Alive; });
}

bool TQueueWindowBridge::event(QEvent* event) {
  if (event->type() == NotifyEventType) {
    FHandler(static_cast<TNotifyEvent*>(event)->Message);
    return true;
  }
  if (event->type() == ErrorBoxEventType) {
    OpenErrorBox(*static_cast<TErrorBoxEvent*>(event));
    return true;
  }
  return QObject::event(event);
}

void TQueueWindowBridge::OpenErrorBox(TErrorBoxEvent& event) {
  auto* box = new QMessageBox(QMessageBox::Critical, "Error", DisplayText(FromBytes(event.Text)),
                              QMessageBox::Ok, FWindow);
  box->setAttribute(Qt::WA_DeleteOnClose);
  // Modal to the window, so no download or exit starts behind it, but shown
  // rather than run: the GUI thread goes on handling the other events.
  box->setWindowModality(Qt::WindowModal);
  event.Opened = true;
  connect(box, &QObject::destroyed,
          [state = event.State, wait = event.Wait] { CloseWait(state, wait); });
  box->show();
}
