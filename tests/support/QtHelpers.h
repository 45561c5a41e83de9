#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

// Answers the modal widgets (dialogs, message boxes) that open while it
// lives, one step each and in order; a widget is answered once. A step
// records what the widget shows and closes it. Widgets beyond the steps are
// left alone, or with Extras::Close closed and counted, so an unexpected box
// cannot hang the test. Bound to a scope: a box that never opened cannot be
// answered by a later test.
class ModalAnswers {
public:
  using Step = std::function<void(QWidget*)>;
  enum class Extras { Leave, Close };

  explicit ModalAnswers(std::vector<Step> steps, Extras extras = Extras::Leave);
  ~ModalAnswers();
  ModalAnswers(const ModalAnswers&) = delete;
  ModalAnswers& operator=(const ModalAnswers&) = delete;

  int Answered() const { return static_cast<int>(FNext); }
  bool Seen() const { return FNext > 0; }
  int Extra() const { return FExtra; }

private:
  void Poll();

  std::vector<Step> FSteps;
  Extras FExtras;
  std::size_t FNext = 0;
  int FExtra = 0;
  QPointer<QWidget> FLast;
  class QTimer* FTimer;
};

// Processes events until `condition` holds; false when the time-out passed first.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000);

// For a QMessageBox: its text, and a click on the button whose text (without
// "&") is `button`, e.g. "OK", "Yes", "No".
QString MessageBoxText(QWidget* box);
void PressButton(QWidget* box, const QString& button);
