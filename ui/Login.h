#pragma once

#include "ui/InputDialog.h"

#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QRadioButton;

// How to log in to an FTP server: anonymously with an e-mail address, or
// with a user name and password.
class TLoginForm : public TInputDialog {
  Q_OBJECT

public:
  explicit TLoginForm(QWidget* parent = nullptr);

  QLabel* NameLabel = nullptr;
  QLabel* PassLabel = nullptr;
  QLineEdit* NameEdit = nullptr;
  QLineEdit* PassEdit = nullptr;
  QLabel* EMailLabel = nullptr;
  QLineEdit* EMailEdit = nullptr;
  QRadioButton* AnonCheck = nullptr;
  QRadioButton* UserCheck = nullptr;
  // "Remember password": kept in the desktop's keyring.
  QCheckBox* RememberCheck = nullptr;
  // The server's words after it refused the last try; none before.
  QLabel* RefusalLabel = nullptr;

  // Names the server in the caption and shows why the last try failed.
  void ShowServer(const QString& server, const QString& refusal);

  // Act only while the focus is on one of the two buttons, so a change made
  // by code leaves the fields alone.
  void AnonCheckClick();
  void UserCheckClick();

  // The fields of the chosen login kind enabled, the others not.
  void EnableFields(bool userName);

private:
  bool ChoiceHasFocus() const;
  void ShowChoice(QRadioButton* clicked, bool userName);
};

// False on Cancel, leaving every argument as it was.
bool AskLogin(QString& UserName, QString& Password, QString& EMail, bool& Anonymous,
              QWidget* parent = nullptr);

// What the Login box asks, shown as it stands when it opens (a retry keeps
// the fields) and filled in on OK.
struct TLoginAnswer {
  QString UserName;
  QString Password;
  QString EMail;
  bool Anonymous = true;
  bool Remember = false;
};

// The Login box for `server`, with the server's words after a refused try.
// False on Cancel, leaving `answer` as it was.
bool AskLogin(TLoginAnswer& answer, const QString& server, const QString& refusal,
              QWidget* parent = nullptr);
