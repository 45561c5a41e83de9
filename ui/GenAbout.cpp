/*
 * Shows a modal About box laid out by hand in pixels. The constructor creates the widgets with
 * their labels still empty. Fill() then sets the texts, derives the window's width from the label
 * widths and places what depends on it, so it has to run before the form is shown, as
 * ShowAboutBox() does.
 */
#include "ui/GenAbout.h"

#include "ui/InputDialog.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace {

constexpr int ClientHeight = 144;

QFont LabelFont(const QString& family, QFont::StyleHint hint, bool bold) {
  QFont font(family);
  font.setStyleHint(hint);
  font.setBold(bold);
  return font;
}

QLabel* AddLabel(QWidget* parent, const QFont& font, const QColor& colour, int left, int top) {
  auto* label = new QLabel(parent);
  label->setFont(font);
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, colour);
  label->setPalette(palette);
  label->move(left, top);
  return label;
}

// Resizes the label with each new text, because Fill() works out the window's width from the
// labels' widths.
void SetText(QLabel* label, const QString& text) {
  label->setText(text);
  label->adjustSize();
}

} // namespace

TGenAboutForm::TGenAboutForm(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
  setWindowTitle(tr("About"));
  setFont(DialogFont());
  setFixedSize(482, ClientHeight);

  Image = new QLabel(this);
  Image->setGeometry(8, 8, 32, 32);
  Image->setScaledContents(true);

  QFont titleFont = LabelFont(QStringLiteral("Times New Roman"), QFont::Serif, true);
  // Sized in pixels like the layout, so the title does not grow with the screen's DPI: the version
  // label starts only 32 pixels below the title's top.
  titleFont.setPixelSize(27);
  // No active-caption colour here; the selection colour is its nearest kin.
  TitleLabel =
      AddLabel(this, titleFont, palette().color(QPalette::Active, QPalette::Highlight), 48, 8);

  QFont arial = LabelFont(QStringLiteral("Arial"), QFont::SansSerif, false);
  arial.setPointSize(8);
  QFont arialBold = arial;
  arialBold.setBold(true);
  CompanyLabel = AddLabel(this, arial, palette().color(QPalette::ButtonText), 48, 88);
  CompanyLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

  CloseBtn = new QPushButton(tr("Close"), this);
  CloseBtn->setGeometry(8, 112, 73, 25);
  CloseBtn->setDefault(true);
  connect(CloseBtn, &QPushButton::clicked, this, &QDialog::accept);

  SubTitleLabel = AddLabel(this, arialBold, Qt::black, 48, 56);
  SubTitleLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  VersionLabel = AddLabel(this, arialBold, Qt::gray, 72, 40);
}

void TGenAboutForm::Fill(const QString& Title, const QString& Version, const QString& SubTitle,
                         const QString& Company) {
  setWindowTitle(tr("About ") + Title);
  SetText(TitleLabel, Title);
  SetText(VersionLabel, Version);
  SetText(SubTitleLabel, SubTitle);
  SetText(CompanyLabel, tr("Copyright \u00A9 %1").arg(Company));

  const int imageLeft = Image->x();
  int w = 0;
  // Each candidate is a label's right edge plus the icon's left margin of 8, with 8 more for the
  // title. A title 200 wide gives 48 + 200 + 8 + 8 = 264, and the window becomes 280 wide if no
  // other label reaches further.
  w = std::max({w, TitleLabel->x() + TitleLabel->width() + imageLeft + 8,
                SubTitleLabel->x() + SubTitleLabel->width() + imageLeft,
                CompanyLabel->x() + CompanyLabel->width() + imageLeft});
  const int clientWidth = w + 16;
  setFixedSize(clientWidth, ClientHeight);

  // Stretched over the whole window so that its centred alignment takes effect. This has to follow
  // the measuring above, which needs the label's natural width.
  CompanyLabel->setGeometry(0, CompanyLabel->y(), clientWidth, CompanyLabel->height());
  CentreUnderTitle(VersionLabel);
  CentreUnderTitle(SubTitleLabel);
  Image->setPixmap(QApplication::windowIcon().pixmap(Image->size()));
  CloseBtn->move(clientWidth / 2 - CloseBtn->width() / 2, CloseBtn->y());
  CentreOverOwner(this);
}

void TGenAboutForm::CentreUnderTitle(QLabel* label) {
  // A label 100 wide under a title 200 wide at 48 lands at 48 + 100 - 50 = 98. Both widths must be
  // final by now; a label wider than the title starts to the left of it.
  label->move(TitleLabel->x() + TitleLabel->width() / 2 - label->width() / 2, label->y());
}

void ShowAboutBox(const QString& Title, const QString& Version, const QString& SubTitle,
                  const QString& Company, QWidget* parent) {
  TGenAboutForm form(parent);
  form.Fill(Title, Version, SubTitle, Company);
  form.exec();
}
