#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

// The about box; it sizes itself to its texts when filled.
class TGenAboutForm : public QDialog {
  Q_OBJECT

public:
  explicit TGenAboutForm(QWidget* parent = nullptr);

  // Sets the texts and the picture, then widens the box to the longest text
  // and centres the lines under the title and the Close button in the box.
  void Fill(const QString& Title, const QString& Version, const QString& SubTitle,
            const QString& Company);

  QLabel* Image = nullptr;
  QLabel* TitleLabel = nullptr;
  QLabel* CompanyLabel = nullptr;
  QPushButton* CloseBtn = nullptr;
  QLabel* SubTitleLabel = nullptr;
  QLabel* VersionLabel = nullptr;

private:
  void CentreUnderTitle(QLabel* label);
};

void ShowAboutBox(const QString& Title, const QString& Version, const QString& SubTitle,
                  const QString& Company, QWidget* parent = nullptr);
