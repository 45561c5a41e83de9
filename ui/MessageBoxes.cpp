/*
 * Shows the program's modal message boxes. The public functions differ only in icon, caption and
 * buttons; each hands its text to ShowBox, which turns the line breaks into LF and runs the box
 * until it is answered. ShowErrorBox first joins message and detail with a CR, which ShowBox then
 * converts like the rest.
 */
#include "ui/MessageBoxes.h"

#include "ui/InputDialog.h"
#include "ui/Product.h"

#include <QMessageBox>
#include <QPushButton>

QString DisplayText(QString text) {
  // CR LF pairs go first; the other way round, each pair would end up as two line breaks.
  text.replace("\r\n", "\n");
  text.replace('\r', '\n');
  return text;
}

namespace {

int ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& caption, const QString& text,
            QMessageBox::StandardButtons buttons) {
  QMessageBox box(icon, caption, DisplayText(text), buttons, parent,
                  DialogWindowFlags() | Qt::MSWindowsFixedSizeDialogHint);
  // Each caller that passes Yes passes No as well. The code below relies on that, because button()
  // returns null for a button the box does not have.
  if (buttons & QMessageBox::Yes) {
    box.button(QMessageBox::Yes)->setText(QObject::tr("&Yes"));
    box.button(QMessageBox::No)->setText(QObject::tr("&No"));
  }
  return box.exec();
}

} // namespace

void ShowInformation(QWidget* parent, const QString& text) {
  ShowBox(parent, QMessageBox::Information, "Information", text, QMessageBox::Ok);
}

void ShowWarning(QWidget* parent, const QString& text) {
  ShowBox(parent, QMessageBox::Warning, "Warning", text, QMessageBox::Ok);
}

void ShowError(QWidget* parent, const QString& text) {
  ShowBox(parent, QMessageBox::Critical, "Error", text, QMessageBox::Ok);
}

bool AskConfirmYesNo(QWidget* parent, const QString& text) {
  return ShowBox(parent, QMessageBox::Question, "Confirm", text,
                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

bool AskWarningYesNo(QWidget* parent, const QString& text) {
  return ShowBox(parent, QMessageBox::Warning, "Warning", text,
                 QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

QString WithFullStop(const QString& message) {
  // The comparison is by character code: "Not found" gains a full stop, while "Done." and "Done!"
  // stay as they are. The empty check comes first because back() needs a character.
  if (!message.isEmpty() && message.back() > QChar('.'))
    return message + '.';
  return message;
}

void ShowErrorBox(QWidget* parent, const QString& message, const QString& detail) {
  // The product's name, not the application title: that one also carries
  // the document's name.
  const QString text =
      detail.isEmpty() ? WithFullStop(message) : WithFullStop(message) + '\r' + detail;
  ShowBox(parent, QMessageBox::Critical, ProductName, text, QMessageBox::Ok);
}
