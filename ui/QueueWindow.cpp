/*
 * Carries messages and questions from worker threads to the GUI thread and brings answers back.
 * Notifications gather in the shared state until Deliver takes them out, called from outside or by
 * a posted wake event. For a box, the worker posts an event and sleeps in WaitForBox, the GUI
 * thread opens the box from event(), and the box's closing or destruction marks the wait as closed
 * and wakes the worker. One mutex guards both the shared state and each box's wait record.
 * Shutdown ends it all by clearing Alive, which lets the sleeping workers go.
 */
#include "ui/QueueWindow.h"

#include "net/TextTokens.h"
#include "ui/ExistsDialog.h"
#include "ui/MessageBoxes.h"
#include "ui/Strings.h"

#include <QCoreApplication>
#include <QEvent>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

// Held through shared_ptr by the bridge, the box events and the boxes' callbacks, so a box
// destroyed late can still close its wait. Each field is read and written with Mutex held.
struct TQueueWindowBridge::TState {
  std::mutex Mutex;
  std::condition_variable BoxClosed;
  bool Alive = true;
  // Notifications the window has not taken yet: the latest status text, and
  // the others in order.
  std::optional<TQueueNotify> Status;
  std::vector<TQueueNotify> Others;
  bool Waking = true;
  // Set from the posting of a wake event until Deliver, so that many notifications share one
  // event.
  bool WakePosted = false;
};

// One box's life as its worker sees it, and the answer of a password box
// or of a "File Exists" box.
struct TQueueWindowBridge::TBoxWait {
  bool Closed = false;
  std::optional<std::string> Answer;
  std::optional<TExistsReply> Reply;
};

namespace {

using TState = TQueueWindowBridge::TState;
using TBoxWait = TQueueWindowBridge::TBoxWait;

const QEvent::Type WakeEventType = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type BoxEventType = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type CloseBoxEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

// With the state's mutex held.
void PostWake(TQueueWindowBridge* bridge, TState& state) {
  if (state.WakePosted || (!state.Status && state.Others.empty()))
    return;
  state.WakePosted = true;
  QCoreApplication::postEvent(bridge, new QEvent(WakeEventType));
}

// The first closing decides: an answer that comes after it is dropped. A password box closes its
// wait twice, with the answer when it is accepted and without one when it is destroyed; the second
// call leaves the stored answer alone.
void CloseWait(const std::shared_ptr<TState>& state, const std::shared_ptr<TBoxWait>& wait,
               std::optional<std::string> answer = {}) {
  std::lock_guard hold(state->Mutex);
  if (answer && !wait->Closed)
    wait->Answer = std::move(answer);
  wait->Closed = true;
  // All workers sleep on this one condition, so each is woken and checks its own wait.
  state->BoxClosed.notify_all();
}

void CloseWithReply(const std::shared_ptr<TState>& state, const std::shared_ptr<TBoxWait>& wait,
                    TExistsReply reply) {
  std::lock_guard hold(state->Mutex);
  if (!wait->Closed)
    wait->Reply = reply;
  wait->Closed = true;
  state->BoxClosed.notify_all();
}

// A box whose worker has stopped waiting for it.
class TCloseBoxEvent : public QEvent {
public:
  explicit TCloseBoxEvent(std::shared_ptr<TBoxWait> wait)
      : QEvent(CloseBoxEventType), Wait(std::move(wait)) {}
  std::shared_ptr<TBoxWait> Wait;
};

} // namespace

// A box a worker waits for: an error text, the login whose password is
// asked, or a taken target. Lets its worker go when it is dropped undelivered.
class TBoxEvent : public QEvent {
public:
  TBoxEvent(std::string errorText, std::optional<TFtpLogin> login, std::shared_ptr<TState> state,
            std::shared_ptr<TBoxWait> wait)
      : QEvent(BoxEventType), ErrorText(std::move(errorText)), Login(std::move(login)),
        State(std::move(state)), Wait(std::move(wait)) {}
  // Runs for an event that Qt discards with its receiver, and for one OpenBox turned away. It
  // takes the state's mutex, so the event must not be deleted by a thread that holds it.
  ~TBoxEvent() override {
    if (!Opened)
      CloseWait(State, Wait);
  }
  std::string ErrorText;
  std::optional<TFtpLogin> Login;
  std::optional<TExistsQuestion> Exists;
  std::shared_ptr<TState> State;
  std::shared_ptr<TBoxWait> Wait;
  bool Opened = false;
};

TQueueWindowBridge::TQueueWindowBridge(QWidget* window, THandler handler)
    : QObject(window), FWindow(window), FHandler(std::move(handler)),
      FState(std::make_shared<TState>()) {}

TQueueWindowBridge::~TQueueWindowBridge() {
  Shutdown();
}

void TQueueWindowBridge::Shutdown() {
  {
    // The lock ends before the boxes are closed, because their callbacks take the same mutex.
    std::lock_guard hold(FState->Mutex);
    FState->Alive = false;
    FState->BoxClosed.notify_all();
  }
  for (const auto& [box, wait] : FBoxes)
    if (box)
      box->close();
  FBoxes.clear();
}

void TQueueWindowBridge::PostQueueNotify(TQueueNotify message) {
  std::lock_guard hold(FState->Mutex);
  if (!FState->Alive)
    return;
  if (message.WParam == QN_STATUS)
    FState->Status = std::move(message);
  else
    FState->Others.push_back(std::move(message));
  if (FState->Waking)
    PostWake(this, *FState);
}

void TQueueWindowBridge::Deliver() {
  std::optional<TQueueNotify> status;
  std::vector<TQueueNotify> others;
  {
    // The messages are swapped out under the lock but handled without it, so the handler may call
    // back into the bridge and workers can go on posting. Posts of status S1, A, status S2 and B
    // are handled as A, B, S2.
    std::lock_guard hold(FState->Mutex);
    if (!FState->Alive)
      return;
    status.swap(FState->Status);
    others.swap(FState->Others);
    FState->WakePosted = false;
  }
  for (const TQueueNotify& message : others)
    FHandler(message);
  if (status)
    FHandler(*status);
}

// Switching off does not call back a wake event already posted; that one still delivers.
void TQueueWindowBridge::SetWaking(bool waking) {
  std::lock_guard hold(FState->Mutex);
  FState->Waking = waking;
  if (waking && FState->Alive)
    PostWake(this, *FState);
}

void TQueueWindowBridge::ShowErrorAndWait(const std::string& text) {
  auto wait = std::make_shared<TBoxWait>();
  WaitForBox(new TBoxEvent(text, std::nullopt, FState, wait), wait);
}

bool TQueueWindowBridge::AskPassword(const TFtpLogin& login, std::string& password) {
  auto wait = std::make_shared<TBoxWait>();
  // A box closed without an answer counts as a refusal and leaves password as it was. An empty
  // password that was confirmed is still an answer.
  if (!WaitForBox(new TBoxEvent({}, login, FState, wait), wait) || !wait->Answer)
    return false;
  password = *wait->Answer;
  return true;
}

TExistsReply TQueueWindowBridge::AskExists(const TExistsQuestion& question,
                                           const std::atomic<bool>& stop) {
  auto wait = std::make_shared<TBoxWait>();
  auto* event = new TBoxEvent({}, std::nullopt, FState, wait);
  event->Exists = question;
  if (!WaitForBox(event, wait, &stop) || !wait->Reply)
    return {};
  return *wait->Reply;
}

// Takes over the event: it is deleted here or handed to Qt's queue. Must be called from a worker,
// since on the GUI thread it would block the very thread that has to open the box.
bool TQueueWindowBridge::WaitForBox(TBoxEvent* event, const std::shared_ptr<TBoxWait>& wait,
                                    const std::atomic<bool>* stop) {
  std::unique_lock hold(FState->Mutex);
  if (!FState->Alive) {
    // The event's destructor locks this mutex through CloseWait, so deleting it while holding the
    // lock would hang.
    hold.unlock();
    delete event;
    return false;
  }
  // From here on the GUI thread may handle and delete the event at any time, so it is not touched
  // again. Posting under the lock leaves no gap for a Shutdown between the check of Alive and the
  // wait.
  QCoreApplication::postEvent(this, event);
  auto over = [&] { return wait->Closed || !FState->Alive; };
  if (!stop) {
    FState->BoxClosed.wait(hold, over);
    return wait->Closed;
  }
  // The stop is a flag of the engine's: looked at a few times a second.
  while (!over())
    if (*stop) {
      // Closed is set before the close event is handled: a box not yet open then stays unopened,
      // and a late click is not recorded.
      wait->Closed = true;
      QCoreApplication::postEvent(this, new TCloseBoxEvent(wait));
      return false;
    } else {
      // Setting the flag does not signal BoxClosed, so the sleep has to end by itself. It gives up
      // the mutex meanwhile, which lets the box's callbacks in.
      FState->BoxClosed.wait_for(hold, std::chrono::milliseconds(50));
    }
  // An answer that came together with a stop does not count.
  return wait->Closed && !*stop;
}

QString TQueueWindowBridge::PasswordQuestion(const TFtpLogin& login) {
  return "Password of " + FromBytes(login.User) + " on " +
         FromBytes(FormatHostPort(login.Host, static_cast<int>(login.Port))) +
         " for the queued transfers:";
}

bool TQueueWindowBridge::event(QEvent* event) {
  if (event->type() == WakeEventType) {
    Deliver();
    return true;
  }
  if (event->type() == BoxEventType) {
    OpenBox(*static_cast<TBoxEvent*>(event));
    return true;
  }
  if (event->type() == CloseBoxEventType) {
    CloseBoxOf(static_cast<TCloseBoxEvent*>(event)->Wait);
    return true;
  }
  return QObject::event(event);
}

// Qt deletes the event once it is handled, while the box lives on. The callbacks therefore hold
// their own copies of the state and the wait.
QWidget* TQueueWindowBridge::MakeBox(TBoxEvent& event) {
  if (event.Exists) {
    auto* question = new TExistsDialog(*event.Exists, FWindow);
    connect(question, &QMessageBox::buttonClicked,
            [question, state = event.State, wait = event.Wait] {
              CloseWithReply(state, wait, question->Reply());
            });
    return question;
  }
  if (event.Login) {
    auto* question = new QInputDialog(FWindow);
    question->setWindowTitle("Password");
    question->setLabelText(PasswordQuestion(*event.Login));
    question->setTextEchoMode(QLineEdit::Password);
    connect(question, &QInputDialog::textValueSelected,
            [state = event.State, wait = event.Wait](const QString& text) {
              CloseWait(state, wait, ToBytes(text));
            });
    return question;
  }
  return new QMessageBox(QMessageBox::Critical, "Error", DisplayText(FromBytes(event.ErrorText)),
                         QMessageBox::Ok, FWindow);
}

void TQueueWindowBridge::OpenBox(TBoxEvent& event) {
  {
    // Its worker stopped waiting before it opened.
    std::lock_guard hold(event.State->Mutex);
    if (event.Wait->Closed)
      return;
  }
  QWidget* box = MakeBox(event);
  // Closing destroys the box, and its destroyed signal ends the wait, so the worker is let go
  // however the box was closed.
  box->setAttribute(Qt::WA_DeleteOnClose);
  // Modal to the window, so no download or exit starts behind it, but shown
  // rather than run: the GUI thread goes on handling the other events.
  box->setWindowModality(Qt::WindowModal);
  // Passes the duty of closing the wait from the event's destructor to the box; without it the
  // worker would be let go while the box still stands open.
  event.Opened = true;
  connect(box, &QObject::destroyed,
          [state = event.State, wait = event.Wait] { CloseWait(state, wait); });
  std::erase_if(FBoxes, [](const auto& entry) { return entry.first.isNull(); });
  FBoxes.emplace_back(box, event.Wait);
  box->show();
}

// The box may have closed by itself before this event arrived; its pointer is null once it is
// destroyed.
void TQueueWindowBridge::CloseBoxOf(const std::shared_ptr<TBoxWait>& wait) {
  for (const auto& [box, boxWait] : FBoxes)
    if (boxWait == wait && box)
      box->close();
}
