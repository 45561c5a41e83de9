#pragma once

#include <QString>

#include <functional>

class QWidget;

// Once the next modal widget (dialog or message box) is open, hands it to
// `action`, which records what it shows and closes it. Gives up after the time-out.
void WhenModal(std::function<void(QWidget*)> action, int timeoutMs = 10000);
// Processes events until `condition` holds; false when the time-out passed first.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000);

// For a QMessageBox: its text, and a click on the button whose text (without
// "&") is `button`, e.g. "OK", "Yes", "No".
QString MessageBoxText(QWidget* box);
void PressButton(QWidget* box, const QString& button);
