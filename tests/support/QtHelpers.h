#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

// Answers the modal widgets (dialogs, message boxes) that open while it
// lives, one step each and in order; a widget is answered once. A step
// records what the widget shows and closes it; one it leaves open is closed
// and fails the test. Widgets beyond the steps are by default closed and fail
// the test with their text (Extras::Fail), with Extras::Close closed and
// counted only, with Extras::Leave left to the test. Either way no unexpected
// box can hang the test. Bound to a scope: a box that never opened cannot be
// answered by a later test, and one already open when it starts is not its own.
// While several live, the one made last answers.
class ModalAnswers {
public:
  using Step = std::function<void(QWidget*)>;
  enum class Extras { Fail, Close, Leave };

  explicit ModalAnswers(std::vector<Step> steps, Extras extras = Extras::Fail);
  ~ModalAnswers();
  ModalAnswers(const ModalAnswers&) = delete;
  ModalAnswers& operator=(const ModalAnswers&) = delete;

  int Answered() const { return static_cast<int>(FNext); }
  bool Seen() const { return FNext > 0; }
  int Extra() const { return static_cast<int>(FExtraTexts.size()); }
  // What the widgets beyond the steps showed, as Describe gives it.
  const QStringList& ExtraTexts() const { return FExtraTexts; }

private:
  void Poll();

  std::vector<Step> FSteps;
  Extras FExtras;
  std::size_t FNext = 0;
  QStringList FExtraTexts;
  std::vector<QPointer<QWidget>> FSeen;
  class QTimer* FTimer;
};

// Closes any modal widget that has stayed on top for longer than `limitMs`
// and fails the running test with its text: a box nobody answers ends the
// test instead of hanging it. One lives in the Qt tests' main().
class ModalWatchdog {
public:
  explicit ModalWatchdog(int limitMs);
  ~ModalWatchdog();
  ModalWatchdog(const ModalWatchdog&) = delete;
  ModalWatchdog& operator=(const ModalWatchdog&) = delete;

private:
  void Poll();

  int FLimitMs;
  QPointer<QWidget> FTop;
  QElapsedTimer FSince;
  class QTimer* FTimer;
};

// Processes events until `condition` holds; false when the time-out passed first.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000);

// For a QMessageBox: its text, and a click on the button whose text (without
// "&") is `button`, e.g. "OK", "Yes", "No".
QString MessageBoxText(QWidget* box);
void PressButton(QWidget* box, const QString& button);

// A modal widget for a failure message: its class, title and text.
QString Describe(QWidget* modal);
// Cancels a dialog, else closes the widget; hides it if it refuses.
void CloseModal(QWidget* modal);
