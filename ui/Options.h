#pragma once

#include "net/TlsSettings.h"
#include "queue/TransferPolicy.h"
#include "ui/InputDialog.h"

#include <QString>

class QCheckBox;
class TIniFile;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;

// The "Options" section of the settings file as the window uses it.
struct TOptions {
  static constexpr int MinTransfers = 1;
  static constexpr int MaxTransfers = 10;

  // The tracker whose list is shown ("Tracker"); empty until one has come.
  QString TrackerAddress;
  // Sent as the password of anonymous logins ("EMail").
  QString EMail;
  bool Passive = true;
  TEncryption Encryption = TEncryption::Auto;
  // Transfers running at once ("Transfers").
  int Transfers = 2;
  // The listed servers are checked after each fetch ("CheckServers").
  bool CheckServers = true;
  // "DownloadExists", "UploadExists", "KeepTimes" and "Verify".
  TTransferPolicy Policy{};
};

// Missing keys read as their defaults; Transfers is kept within its bounds.
TOptions ReadOptions(const TIniFile& settings);
void WriteOptions(TIniFile& settings, const TOptions& options);

// The tracker address, the e-mail address used for anonymous logins,
// passive or active data connections, the encryption setting and the checks
// of the listed servers.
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
  QLabel* Label6 = nullptr;
  // "Transfers at once:", 1 to 10.
  QSpinBox* TransfersSpin = nullptr;
  // "Check which listed servers answer"
  QCheckBox* CheckServersCheck = nullptr;
};

// Copies the values back on OK only; nothing is fetched or saved here.
void EditOptions(TOptions& options, QWidget* parent = nullptr);
