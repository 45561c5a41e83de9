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
// passive or active data connections, the encryption setting, the checks
// of the listed servers, and what transfers do with a file that exists
// already, its time and its checksum.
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
  // What to do with a file that exists already, for downloads and uploads:
  // "Ask", "Overwrite", "Overwrite if newer", "Resume", "Rename" and "Skip",
  // in this order.
  QLabel* Label7 = nullptr;
  QComboBox* DownloadExistsBox = nullptr;
  QLabel* Label8 = nullptr;
  QComboBox* UploadExistsBox = nullptr;
  // "Keep the files' modification times"
  QCheckBox* KeepTimesCheck = nullptr;
  // "Verify files by the server's checksum"
  QCheckBox* VerifyCheck = nullptr;

  // The choices of both boxes, in their order.
  static const TExistsAnswer ExistsChoices[6];

private:
  QComboBox* AddExistsBox(int y);
  QCheckBox* AddCheck(const QString& caption, int y);
};

// Copies the values back on OK only; nothing is fetched or saved here.
void EditOptions(TOptions& options, QWidget* parent = nullptr);
