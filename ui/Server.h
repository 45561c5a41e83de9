#pragma once

#include "ui/InputDialog.h"

#include <QString>

class QLabel;
class QLineEdit;

// The address of a server that no tracker lists.
class TConnectForm : public TInputDialog {
  Q_OBJECT

public:
  explicit TConnectForm(QWidget* parent = nullptr);

  QLabel* Label1 = nullptr;
  QLineEdit* ServerEdit = nullptr;
  QLabel* Label2 = nullptr;
};

// False on Cancel, leaving Address as it was. The text is not checked.
bool AskServerAddress(QString& Address, QWidget* parent = nullptr);
