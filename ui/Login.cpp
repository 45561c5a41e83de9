#include "ui/Login.h"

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

  NameLabel->setEnabled(false);
  PassLabel->setEnabled(false);
  NameEdit->setEnabled(false);
  PassEdit->setEnabled(false);

  SetTabOrder({NameEdit, PassEdit, EMailEdit, AnonCheck, UserCheck});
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

void TLoginForm::ShowChoice(QRadioButton* clicked, bool userName) {
  NameEdit->setEnabled(userName);
  PassEdit->setEnabled(userName);
  NameLabel->setEnabled(userName);
  PassLabel->setEnabled(userName);
  EMailEdit->setEnabled(!userName);
  EMailLabel->setEnabled(!userName);
  QLineEdit* field = userName ? NameEdit : EMailEdit;
  if (focusWidget() == clicked)
    field->setFocus();
  else // the arrow key moves the focus onto the clicked button afterwards
    QTimer::singleShot(0, field, [field] { field->setFocus(); });
}

bool AskLogin(QString& UserName, QString& Password, QString& EMail, bool& Anonymous,
              QWidget* parent) {
  TLoginForm form(parent);
  form.EMailEdit->setText(EMail);
  if (form.exec() != QDialog::Accepted)
    return false;
  UserName = form.NameEdit->text();
  Password = form.PassEdit->text();
  // Copied also when the field was disabled: it still holds what it held.
  EMail = form.EMailEdit->text();
  Anonymous = form.AnonCheck->isChecked();
  return true;
}
