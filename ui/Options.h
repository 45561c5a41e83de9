#pragma once

#include "net/TlsSettings.h"
#include "ui/InputDialog.h"

#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

// The tracker address, the e-mail address used for anonymous logins,
// passive or active data connections and the encryption setting.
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
  QLabel* Label5 = nullptr;
  // "auto", "require" and "off", in this order.
  QComboBox* EncryptionBox = nullptr;
};

// Copies the values back on OK only; nothing is fetched or saved here.
void EditOptions(QString& TrackerAddress, QString& EMail, bool& Passive, TEncryption& Encryption,
                 QWidget* parent = nullptr);
