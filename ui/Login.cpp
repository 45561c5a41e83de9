/*
 * Asks how to log in to a server, in a modal box. The form lays out the fields of both login kinds
 * and starts with the anonymous one; a click on a choice passes through ShowChoice to
 * EnableFields. The AskLogin that takes a TLoginAnswer loads it into the fields, runs the box and
 * writes back only on OK; the other AskLogin wraps it for separate variables.
 */
#include "ui/Login.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>

TLoginForm::TLoginForm(QWidget* parent) : TInputDialog(tr("Login"), 209, 249, parent) {
  NameLabel = AddLabel(tr("User Name:"), 16, 120);
  PassLabel = AddLabel(tr("Password:"), 16, 160);
  NameEdit = AddEdit(24, 136);
  PassEdit = AddEdit(24, 176);
  PassEdit->setEchoMode(QLineEdit::Password);
  EMailLabel = AddLabel(tr("Your EMail Address:"), 16, 40);
  EMailEdit = AddEdit(24, 56);

  // Siblings in one panel, so the two are mutually exclusive.
  AnonCheck = new QRadioButton(tr("Login &Anonymously"), Panel1);
  AnonCheck->move(16, 16);
  AnonCheck->adjustSize();
  FitInPanel(AnonCheck);
  AnonCheck->setChecked(true);
  UserCheck = new QRadioButton(tr("Login As &User Name/Password"), Panel1);
  UserCheck->move(16, 96);
  UserCheck->adjustSize();
  FitInPanel(UserCheck);
  // clicked() comes from the user (mouse, Space, access key), never from setChecked().
  connect(AnonCheck, &QRadioButton::clicked, this, &TLoginForm::AnonCheckClick);
  connect(UserCheck, &QRadioButton::clicked, this, &TLoginForm::UserCheckClick);

  RememberCheck = new QCheckBox(tr("&Remember password"), Panel1);
  RememberCheck->move(24, 204);
  RememberCheck->adjustSize();
  FitInPanel(RememberCheck);
  // The panel is 204 high at this client size and the box starts at y 204, so the dialog has to
  // grow here to show it.
  GrowToFit(RememberCheck);

  // The setChecked() above runs no click handler, so the fields of the other login kind are
  // switched off by hand.
  NameLabel->setEnabled(false);
  PassLabel->setEnabled(false);
  NameEdit->setEnabled(false);
  PassEdit->setEnabled(false);
  RememberCheck->setEnabled(false);

  SetTabOrder({NameEdit, PassEdit, RememberCheck, EMailEdit, AnonCheck, UserCheck});
  EMailEdit->setFocus();
}

void TLoginForm::AnonCheckClick() {
  if (!ChoiceHasFocus())
    return;
  UserCheck->setChecked(!AnonCheck->isChecked());
  ShowChoice(AnonCheck, false);
}

void TLoginForm::UserCheckClick() {
  if (!ChoiceHasFocus())
    return;
  AnonCheck->setChecked(!UserCheck->isChecked());
  ShowChoice(UserCheck, true);
}

// The user acts on the choice with the focus on one of its buttons: an arrow
// key clicks the next button while the focus is still on the one it leaves.
bool TLoginForm::ChoiceHasFocus() const {
  return focusWidget() == AnonCheck || focusWidget() == UserCheck;
}

void TLoginForm::EnableFields(bool userName) {
  NameEdit->setEnabled(userName);
  PassEdit->setEnabled(userName);
  NameLabel->setEnabled(userName);
  PassLabel->setEnabled(userName);
  RememberCheck->setEnabled(userName);
  EMailEdit->setEnabled(!userName);
  EMailLabel->setEnabled(!userName);
}

void TLoginForm::ShowChoice(QRadioButton* clicked, bool userName) {
  EnableFields(userName);
  QLineEdit* field = userName ? NameEdit : EMailEdit;
  // With the mouse the clicked button already has the focus, and the field can take it at once.
  // The timer call has the field as its context, so it is dropped if the field is deleted first.
  if (focusWidget() == clicked)
    field->setFocus();
  else // the arrow key moves the focus onto the clicked button afterwards
    QTimer::singleShot(0, field, [field] { field->setFocus(); });
}

bool AskLogin(QString& UserName, QString& Password, QString& EMail, bool& Anonymous,
              QWidget* parent) {
  // Only the e-mail address is handed in; the box opens as an anonymous login with empty name and
  // password, whatever the caller's variables hold.
  TLoginAnswer answer;
  answer.EMail = EMail;
  if (!AskLogin(answer, QString(), QString(), parent))
    return false;
  UserName = answer.UserName;
  Password = answer.Password;
  // Copied also when the field was disabled: it still holds what it held.
  EMail = answer.EMail;
  Anonymous = answer.Anonymous;
  return true;
}

// Call it before the box is shown: a label added to a visible panel would stay hidden. The refusal
// label is made once, so a second refusal on the same form is ignored.
void TLoginForm::ShowServer(const QString& server, const QString& refusal) {
  if (!server.isEmpty())
    setWindowTitle(tr("Login") + " - " + server);
  if (refusal.isEmpty() || RefusalLabel)
    return;
  RefusalLabel = AddLabel(tr("The server refused: %1").arg(refusal), 16,
                          RememberCheck->y() + RememberCheck->height() + 8);
  RefusalLabel->setWordWrap(true);
  RefusalLabel->setFixedWidth(Panel1->width() - 32);
  // The height of a wrapped text depends on its width, so the width is fixed first and GrowToFit
  // measures last.
  RefusalLabel->setFixedHeight(RefusalLabel->heightForWidth(RefusalLabel->width()));
  GrowToFit(RefusalLabel);
}

bool AskLogin(TLoginAnswer& answer, const QString& server, const QString& refusal,
              QWidget* parent) {
  TLoginForm form(parent);
  form.ShowServer(server, refusal);
  form.EMailEdit->setText(answer.EMail);
  form.NameEdit->setText(answer.UserName);
  form.PassEdit->setText(answer.Password);
  form.RememberCheck->setChecked(answer.Remember);
  if (!answer.Anonymous) {
    // The new choice is checked first, because Qt refuses to uncheck the checked button of an
    // exclusive group. No click handler runs, hence the direct EnableFields call.
    form.UserCheck->setChecked(true);
    form.AnonCheck->setChecked(false);
    form.EnableFields(true);
    (answer.UserName.isEmpty() ? form.NameEdit : form.PassEdit)->setFocus();
  }
  if (form.exec() != QDialog::Accepted)
    return false;
  answer.UserName = form.NameEdit->text();
  answer.Password = form.PassEdit->text();
  answer.EMail = form.EMailEdit->text();
  answer.Anonymous = form.AnonCheck->isChecked();
  // An anonymous login never asks to remember a password, even if the disabled box still carries
  // its tick.
  answer.Remember = !answer.Anonymous && form.RememberCheck->isChecked();
  return true;
}
