#pragma once

#include "ui/InputDialog.h"

#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;

// The tracker address, the e-mail address used for anonymous logins, and
// passive or active data connections.
class TOptionsForm : public TInputDialog {
  Q_OBJECT

public:
  explicit TOptionsForm(QWidget* parent = nullptr);

  QLabel* Label1 = nullptr;
  QLineEdit* TrackerEdit = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QLineEdit* EmailEdit = nullptr;
  QLabel* Label4 = nullptr;
  // "Use passive mode (behind a router or firewall)"
  QCheckBox* PassiveCheck = nullptr;
};

// Copies all three back on OK only; nothing is fetched or saved here.
void EditOptions(QString& TrackerAddress, QString& EMail, bool& Passive, QWidget* parent = nullptr);
