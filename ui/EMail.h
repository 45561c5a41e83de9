#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

// The tell-a-friend dialog: the user's and the friend's names and addresses.
class TMailForm : public QDialog {
  Q_OBJECT

public:
  explicit TMailForm(QWidget* parent = nullptr);

  QLabel* Label3 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label5 = nullptr;
  QLabel* Label2 = nullptr;
  QLineEdit* FromNameEdit = nullptr;
  QLineEdit* FromEdit = nullptr;
  QLineEdit* ToNameEdit = nullptr;
  QLineEdit* ToEdit = nullptr;
  QPushButton* OKBtn = nullptr;
  QPushButton* CancelBtn = nullptr;

protected:
  void showEvent(QShowEvent* event) override;

private:
  // Focus on the first of the user's fields still empty, else the friend's name.
  void FormShow();
};

// The user's name and address from the last dialog closed with OK, kept for
// this run of the program only.
extern QString LastFromName;
extern QString LastFromAddress;

// Shows the dialog; on OK copies the four texts as typed and returns true,
// on Cancel leaves them alone and returns false. Nothing is validated.
bool AskTellAFriend(QString& FromName, QString& FromAddress, QString& ToName, QString& ToAddress,
                    QWidget* parent = nullptr);
