#include "ui/Options.h"

#include <QLabel>
#include <QLineEdit>

TOptionsForm::TOptionsForm(QWidget* parent) : TInputDialog(tr("Options"), 209, 184, parent) {
  Label1 = AddLabel(tr("Tracker Address:"), 16, 16);
  TrackerEdit = AddEdit(24, 32);
  Label2 = AddHint(tr("(use the form address.com:port)"), 56);
  Label3 = AddLabel(tr("Your Email Address:"), 16, 80);
  EmailEdit = AddEdit(24, 96);
  Label4 = AddHint(tr("(used only for anonymous logins)"), 120);
  SetTabOrder({TrackerEdit, EmailEdit});
  TrackerEdit->setFocus();
}

void EditOptions(QString& TrackerAddress, QString& EMail, QWidget* parent) {
  TOptionsForm form(parent);
  form.TrackerEdit->setText(TrackerAddress);
  form.EmailEdit->setText(EMail);
  if (form.exec() != QDialog::Accepted)
    return;
  TrackerAddress = form.TrackerEdit->text();
  EMail = form.EmailEdit->text();
}
