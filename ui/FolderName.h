#pragma once

#include "ui/InputDialog.h"

#include <QString>

class QLabel;
class QLineEdit;

// The name of a new folder on the server.
class TFolderNameForm : public TInputDialog {
  Q_OBJECT

public:
  explicit TFolderNameForm(QWidget* parent = nullptr);

  QLabel* Label1 = nullptr;
  QLineEdit* NameEdit = nullptr;
};

// False on Cancel. The name is checked by the caller.
bool AskFolderName(QString& name, QWidget* parent = nullptr);
