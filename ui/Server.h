#pragma once

#include "ui/InputDialog.h"

#include <QString>
#include <QStringList>

class QComboBox;
class QLabel;
class QLineEdit;

// The address of a server that no tracker lists.
class TConnectForm : public TInputDialog {
  Q_OBJECT

public:
  explicit TConnectForm(QWidget* parent = nullptr);

  QLabel* Label1 = nullptr;
  // An editable list of the recent servers; ServerEdit is its text field.
  QComboBox* ServerCombo = nullptr;
  QLineEdit* ServerEdit = nullptr;
  QLabel* Label2 = nullptr;
};

// False on Cancel, leaving Address as it was. The text is not checked.
// `recent` fills the address field's list, the field itself stays empty.
bool AskServerAddress(QString& Address, QWidget* parent = nullptr, const QStringList& recent = {});
