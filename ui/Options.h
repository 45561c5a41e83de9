#pragma once

#include "ui/InputDialog.h"

#include <QString>

class QLabel;
class QLineEdit;

// The tracker address and the e-mail address used for anonymous logins.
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
};

// Copies both texts back on OK only; nothing is fetched or saved here.
void EditOptions(QString& TrackerAddress, QString& EMail, QWidget* parent = nullptr);
