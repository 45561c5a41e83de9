#pragma once

#include "ui/InputDialog.h"

#include <QString>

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

  // Act only while their button has the focus, so a change made by code
  // leaves the fields alone.
  void AnonCheckClick();
  void UserCheckClick();

private:
  void ShowChoice(bool userName);
};

// False on Cancel, leaving every argument as it was.
bool AskLogin(QString& UserName, QString& Password, QString& EMail, bool& Anonymous,
              QWidget* parent = nullptr);
