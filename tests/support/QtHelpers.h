#pragma once

#include <QString>

#include <functional>

class QWidget;

// Once the next modal widget (dialog or message box) is open, hands it to
// `action`, which records what it shows and closes it. Gives up after the time-out.
void WhenModal(std::function<void(QWidget*)> action, int timeoutMs = 10000);
// The same, bound to a scope: the watch ends with the object, so a box that
// never opened cannot be answered by a later test.
class ModalWatch {
public:
  explicit ModalWatch(std::function<void(QWidget*)> action);
  ~ModalWatch();
  ModalWatch(const ModalWatch&) = delete;
  ModalWatch& operator=(const ModalWatch&) = delete;
  bool Seen() const { return FSeen; }

private:
  class QTimer* FTimer;
  bool FSeen = false;
};

// Processes events until `condition` holds; false when the time-out passed first.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000);

// For a QMessageBox: its text, and a click on the button whose text (without
// "&") is `button`, e.g. "OK", "Yes", "No".
QString MessageBoxText(QWidget* box);
void PressButton(QWidget* box, const QString& button);
