#include "ui/Options.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

TOptionsForm::TOptionsForm(QWidget* parent) : TInputDialog(tr("Options"), 209, 184, parent) {
  Label1 = AddLabel(tr("Tracker Address:"), 16, 16);
  TrackerEdit = AddEdit(24, 32);
  Label2 = AddHint(tr("(use the form address.com:port)"), 56);
  Label3 = AddLabel(tr("Your Email Address:"), 16, 80);
  EmailEdit = AddEdit(24, 96);
  Label4 = AddHint(tr("(used only for anonymous logins)"), 120);
  // Below the fields; the dialog grows to take the long caption whole.
  PassiveCheck = new QCheckBox(tr("Use passive mode (behind a router or firewall)"), Panel1);
  PassiveCheck->move(16, 144);
  PassiveCheck->adjustSize();
  GrowToFit(PassiveCheck);
  SetTabOrder({TrackerEdit, EmailEdit, PassiveCheck});
  TrackerEdit->setFocus();
}

void EditOptions(QString& TrackerAddress, QString& EMail, bool& Passive, QWidget* parent) {
  TOptionsForm form(parent);
  form.TrackerEdit->setText(TrackerAddress);
  form.EmailEdit->setText(EMail);
  form.PassiveCheck->setChecked(Passive);
  if (form.exec() != QDialog::Accepted)
    return;
  TrackerAddress = form.TrackerEdit->text();
  EMail = form.EmailEdit->text();
  Passive = form.PassiveCheck->isChecked();
}
