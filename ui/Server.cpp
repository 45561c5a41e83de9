/*
 * Asks for a server address in a modal dialog and hands back the text as typed.
 */
#include "ui/Server.h"

#include <QLabel>
#include <QLineEdit>

TConnectForm::TConnectForm(QWidget* parent) : TInputDialog(tr("Connect"), 209, 121, parent) {
  Label1 = AddLabel(tr("Server Address:"), 16, 16);
  ServerEdit = AddEdit(24, 32);
  Label2 = AddHint(tr("(use the form address.com:port)"), 56);
  SetTabOrder({ServerEdit});
  ServerEdit->setFocus();
}

bool AskServerAddress(QString& Address, QWidget* parent) {
  TConnectForm form(parent);
  if (form.exec() != QDialog::Accepted)
    return false;
  // The form is a local, so its edit is still there to read after exec() returns.
  Address = form.ServerEdit->text();
  return true;
}
