/*
 * Builds the tell-a-friend dialog by hand at fixed pixel positions and runs it modally.
 * AskTellAFriend() puts the remembered sender's name and address into the fields before exec(),
 * and the show event then picks the focus from what is filled in. Only an accepted dialog writes
 * to the caller's strings and to LastFromName and LastFromAddress, from which the next dialog
 * starts.
 */
#include "ui/EMail.h"

#include "ui/InputDialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

QString LastFromName;
QString LastFromAddress;

namespace {

QLabel* AddLabel(QWidget* parent, const QString& text, int left, int top) {
  auto* label = new QLabel(text, parent);
  label->move(left, top);
  // No layout manages these labels, so each is sized to its own text here. The size is measured
  // with the font inherited from the parent, so the constructor sets the dialog's font before it
  // adds labels.
  label->adjustSize();
  return label;
}

QLineEdit* AddEdit(QWidget* parent, const QString& name, int left, int top) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(name);
  edit->setGeometry(left, top, 129, 21);
  return edit;
}

// A substitute for the designed face is often wider: narrow the text rather
// than let the box cut off its last line.
void FitWrappedText(QLabel* label) {
  QFont font = label->font();
  // Tries the stretches 87, 82, 77 and 72 and stops at the first that fits. The next, 67, is below
  // the limit, so a text still too tall at 72 stays at 72.
  for (int stretch = QFont::SemiCondensed;
       label->heightForWidth(label->width()) > label->height() && stretch >= 70; stretch -= 5) {
    font.setStretch(stretch);
    label->setFont(font);
  }
}

QPushButton* AddButton(QWidget* parent, const QString& text, int left, int top) {
  auto* button = new QPushButton(text, parent);
  button->setGeometry(left, top, 73, 25);
  return button;
}

} // namespace

TMailForm::TMailForm(QWidget* parent) : QDialog(parent) {
  setObjectName("MailForm");
  setWindowTitle("Tell A Friend About Quillfen!");
  setWindowFlags(DialogWindowFlags() | Qt::WindowSystemMenuHint);
  QFont font("MS Sans Serif", 8);
  font.setStyleHint(QFont::SansSerif);
  setFont(font);
  setFixedSize(401, 168);

  Label3 = new QLabel("Telling other about Quillfen helps the number of available servers and "
                      "users grow! Please take this opportunity to tell one or more of your "
                      "friends about the Quillfen system!",
                      this);
  Label3->setWordWrap(true);
  Label3->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Label3->setGeometry(8, 8, 305, 49);
  // Must follow the font, the word wrap and the geometry, since it compares the wrapped height
  // with the label's own.
  FitWrappedText(Label3);
  Label4 = AddLabel(this, "Your Name:", 8, 64);
  Label1 = AddLabel(this, "Your E-Mail Address:", 152, 64);
  Label5 = AddLabel(this, "Friend's Name:", 8, 112);
  Label2 = AddLabel(this, "Friend's E-Mail:", 152, 112);

  FromNameEdit = AddEdit(this, "FromNameEdit", 16, 80);
  FromEdit = AddEdit(this, "FromEdit", 160, 80);
  ToNameEdit = AddEdit(this, "ToNameEdit", 16, 128);
  ToEdit = AddEdit(this, "ToEdit", 160, 128);
  OKBtn = AddButton(this, "Send!", 320, 16);
  OKBtn->setDefault(true);
  CancelBtn = AddButton(this, "Cancel", 320, 43);
  connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);

  setTabOrder(FromNameEdit, FromEdit);
  setTabOrder(FromEdit, ToNameEdit);
  setTabOrder(ToNameEdit, ToEdit);
  setTabOrder(ToEdit, OKBtn);
  setTabOrder(OKBtn, CancelBtn);

  CentreOverOwner(this);
}

// The focus is chosen here and not in the constructor, because AskTellAFriend() fills the sender's
// fields only after construction.
void TMailForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void TMailForm::FormShow() {
  if (FromNameEdit->text().isEmpty())
    FromNameEdit->setFocus();
  else if (FromEdit->text().isEmpty())
    FromEdit->setFocus();
  else
    ToNameEdit->setFocus();
}

bool AskTellAFriend(QString& FromName, QString& FromAddress, QString& ToName, QString& ToAddress,
                    QWidget* parent) {
  TMailForm form(parent);
  form.FromNameEdit->setText(LastFromName);
  form.FromEdit->setText(LastFromAddress);
  if (form.exec() != QDialog::Accepted)
    return false;
  FromName = form.FromNameEdit->text();
  FromAddress = form.FromEdit->text();
  ToName = form.ToNameEdit->text();
  ToAddress = form.ToEdit->text();
  // Reached only after OK, so a cancelled dialog keeps the earlier values. The friend's details
  // are not remembered.
  LastFromAddress = FromAddress;
  LastFromName = FromName;
  return true;
}
