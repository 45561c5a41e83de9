/*
 * Builds a dialog with an editable list of addresses and runs it until the user accepts or
 * cancels.
 */
#include "ui/Server.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

TConnectForm::TConnectForm(QWidget* parent) : TInputDialog(tr("Connect"), 209, 121, parent) {
  Label1 = AddLabel(tr("Server Address:"), 16, 16);
  // Made only for its place and size, which the combo box takes over.
  QLineEdit* placed = AddEdit(24, 32);
  ServerCombo = new QComboBox(Panel1);
  ServerCombo->setEditable(true);
  ServerCombo->setInsertPolicy(QComboBox::NoInsert);
  ServerCombo->setGeometry(placed->geometry());
  delete placed;
  ServerEdit = ServerCombo->lineEdit();
  Label2 = AddHint(tr("(use the form address.com:port)"), 56);
  SetTabOrder({ServerCombo});
  ServerEdit->setFocus();
}

bool AskServerAddress(QString& Address, QWidget* parent, const QStringList& recent) {
  TConnectForm form(parent);
  form.ServerCombo->addItems(recent);
  // Filling an empty combo box selects its first entry, which would otherwise stand in the field.
  form.ServerEdit->clear();
  if (form.exec() != QDialog::Accepted)
    return false;
  Address = form.ServerEdit->text();
  return true;
}
