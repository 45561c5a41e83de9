/*
 * Builds a fixed-size dialog by pixel arithmetic instead of layouts. The constructor places the
 * panel and the two buttons; derived classes then add their fields, and FitInPanel and GrowToFit
 * deal with texts that come out larger than planned. The fields are children of the panel, so Qt
 * deletes them with the dialog. Centring needs the final size, which is why it is done again after
 * the dialog has grown.
 */
#include "ui/InputDialog.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace {

constexpr int Margin = 8;
constexpr int ButtonWidth = 73;
constexpr int ButtonHeight = 25;
constexpr int ButtonGap = 6;
constexpr int EditLeft = 24;
constexpr int EditWidth = 161;
constexpr int EditHeight = 21;
constexpr int PanelPadding = 8;
// Between the panel and the buttons; small, as substitute faces are taller.
constexpr int PanelGap = 4;
constexpr int NarrowestStretch = 70;

} // namespace

TInputDialog::TInputDialog(const QString& caption, int clientWidth, int clientHeight,
                           QWidget* parent)
    : QDialog(parent, DialogWindowFlags() | Qt::MSWindowsFixedSizeDialogHint) {
  setWindowTitle(caption);
  setFont(DialogFont());
  setFixedSize(clientWidth, clientHeight);

  // Laid out from the bottom up. A 209 by 249 client area puts the buttons at y 216 and leaves a
  // panel 193 wide and 204 high.
  const int buttonTop = clientHeight - Margin - ButtonHeight;
  Panel1 = new QFrame(this);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setGeometry(Margin, Margin, clientWidth - 2 * Margin, buttonTop - PanelGap - Margin);

  // QDialog already turns Esc into reject(), which is what Cancel does.
  Button1 = new QPushButton(tr("OK"), this);
  Button1->setGeometry(clientWidth - Margin - ButtonWidth, buttonTop, ButtonWidth, ButtonHeight);
  Button1->setDefault(true);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

  Button2 = new QPushButton(tr("Cancel"), this);
  Button2->setGeometry(Button1->x() - ButtonGap - ButtonWidth, buttonTop, ButtonWidth,
                       ButtonHeight);
  connect(Button2, &QPushButton::clicked, this, &QDialog::reject);

  CentreOverOwner(this);
}

QLabel* TInputDialog::AddLabel(const QString& text, int left, int top) {
  auto* label = new QLabel(text, Panel1);
  label->move(left, top);
  // The label must have its real size before FitInPanel measures it.
  label->adjustSize();
  FitInPanel(label);
  return label;
}

QLineEdit* TInputDialog::AddEdit(int left, int top) {
  auto* edit = new QLineEdit(Panel1);
  edit->setGeometry(left, top, EditWidth, EditHeight);
  return edit;
}

QLabel* TInputDialog::AddHint(const QString& text, int top) {
  auto* label = new QLabel(text, Panel1);
  label->setAlignment(Qt::AlignRight | Qt::AlignTop);
  label->move(PanelPadding, top);
  label->adjustSize();
  FitInPanel(label);
  // Placed only after fitting, because the width may have changed: the right edge belongs at 24 +
  // 161 = 185, so a label 100 wide starts at x 85.
  label->move(EditLeft + EditWidth - label->width(), top);
  return label;
}

void TInputDialog::FitInPanel(QWidget* widget) {
  const int right = Panel1->width() - PanelPadding;
  QFont font = widget->font();
  // SemiCondensed is 87, so the loop tries 87, 82, 77 and 72 percent. A text still too wide at 72
  // stays that way.
  for (int stretch = QFont::SemiCondensed;
       widget->x() + widget->width() > right && stretch >= NarrowestStretch; stretch -= 5) {
    font.setStretch(stretch);
    widget->setFont(font);
    widget->adjustSize();
  }
}

void TInputDialog::GrowToFit(QWidget* widget) {
  // A panel 204 high with a widget ending at y 221 grows by 221 + 8 - 204 = 25. The floor of zero
  // means the dialog never shrinks here.
  const int wider = std::max(0, widget->x() + widget->width() + PanelPadding - Panel1->width());
  const int taller = std::max(0, widget->y() + widget->height() + PanelPadding - Panel1->height());
  if (wider == 0 && taller == 0)
    return;
  setFixedSize(width() + wider, height() + taller);
  Panel1->resize(Panel1->width() + wider, Panel1->height() + taller);
  for (QPushButton* button : {Button1, Button2})
    button->move(button->x() + wider, button->y() + taller);
  CentreOverOwner(this);
}

void TInputDialog::SetTabOrder(std::initializer_list<QWidget*> fields) {
  QWidget* previous = nullptr;
  for (QWidget* next : fields) {
    // setTabOrder links just two widgets, so the chain is made pair by pair, front to back.
    if (previous)
      setTabOrder(previous, next);
    previous = next;
  }
  setTabOrder(previous, Button1);
  setTabOrder(Button1, Button2);
}

QFont DialogFont() {
  QFont font(QStringLiteral("MS Sans Serif"), 8);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

void CentreOverOwner(QWidget* window) {
  QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
  // A hidden owner is no use as a reference, so the dialog goes to the middle of the screen
  // instead.
  if (owner && !owner->isVisible())
    owner = nullptr;
  QScreen* screen = owner ? owner->screen() : window->screen();
  if (!screen)
    screen = QGuiApplication::primaryScreen();
  if (!screen)
    return;
  const QRect free = screen->availableGeometry();
  QRect frame = window->frameGeometry();
  frame.moveCenter(owner ? owner->frameGeometry().center() : free.center());
  // Kept on the owner's screen, the title bar first.
  frame.moveLeft(std::max(free.left(), std::min(frame.left(), free.right() - frame.width() + 1)));
  // bottom() is the last row inside the area, hence the + 1. The outer max wins when the dialog is
  // taller than the screen.
  frame.moveTop(std::max(free.top(), std::min(frame.top(), free.bottom() - frame.height() + 1)));
  window->move(frame.topLeft());
}

Qt::WindowFlags DialogWindowFlags() {
  return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
}
