/*
 * Asks for a new folder's name in a small modal form and writes the caller's string, as typed,
 * only when the form is accepted.
 */
#include "ui/FolderName.h"

#include <QLabel>
#include <QLineEdit>

TFolderNameForm::TFolderNameForm(QWidget* parent)
    : TInputDialog(tr("New Folder"), 209, 101, parent) {
  Label1 = AddLabel(tr("Folder Name:"), 16, 16);
  NameEdit = AddEdit(24, 32);
  SetTabOrder({NameEdit});
  NameEdit->setFocus();
}

bool AskFolderName(QString& name, QWidget* parent) {
  TFolderNameForm form(parent);
  if (form.exec() != QDialog::Accepted)
    return false;
  name = form.NameEdit->text();
  return true;
}
