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

  // Act only while the focus is on one of the two buttons, so a change made
  // by code leaves the fields alone.
  void AnonCheckClick();
  void UserCheckClick();

private:
  bool ChoiceHasFocus() const;
  void ShowChoice(QRadioButton* clicked, bool userName);
};

// False on Cancel, leaving every argument as it was.
bool AskLogin(QString& UserName, QString& Password, QString& EMail, bool& Anonymous,
              QWidget* parent = nullptr);
