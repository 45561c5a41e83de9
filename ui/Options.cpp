/*
 * Builds the options dialog and runs it for EditOptions, which fills the controls from the
 * caller's variables and writes them back on acceptance. The encryption setting travels as a combo
 * box index into EncryptionChoices.
 */
#include "ui/Options.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>

namespace {
// Same order as the box's items, since the index links the two: item 1, "Require TLS", is
// TEncryption::Require.
const TEncryption EncryptionChoices[] = {TEncryption::Auto, TEncryption::Require, TEncryption::Off};
}

TOptionsForm::TOptionsForm(QWidget* parent) : TInputDialog(tr("Options"), 209, 184, parent) {
  Label1 = AddLabel(tr("Tracker Address:"), 16, 16);
  TrackerEdit = AddEdit(24, 32);
  Label2 = AddHint(tr("(use the form address.com:port)"), 56);
  Label3 = AddLabel(tr("Your Email Address:"), 16, 80);
  EmailEdit = AddEdit(24, 96);
  Label4 = AddHint(tr("(used only for anonymous logins)"), 120);
  // Below the fields; the dialog grows to take the long caption whole.
  PassiveCheck = new QCheckBox(tr("Use passive mode (behind a router or firewall)"), Panel1);
  PassiveCheck->move(16, 144);
  PassiveCheck->adjustSize();
  GrowToFit(PassiveCheck);
  // Measured after adjustSize, so the encryption rows move down with the height the check box
  // needs in the current font.
  const int below = PassiveCheck->y() + PassiveCheck->height() + 8;
  Label5 = AddLabel(tr("Encryption:"), 16, below);
  EncryptionBox = new QComboBox(Panel1);
  EncryptionBox->addItems({tr("Use TLS when offered"), tr("Require TLS"), tr("Off")});
  EncryptionBox->setGeometry(TrackerEdit->x(), below + 16, TrackerEdit->width(),
                             TrackerEdit->height());
  EncryptionBox->setFont(TrackerEdit->font());
  GrowToFit(EncryptionBox);
  SetTabOrder({TrackerEdit, EmailEdit, PassiveCheck, EncryptionBox});
  TrackerEdit->setFocus();
}

void EditOptions(QString& TrackerAddress, QString& EMail, bool& Passive, TEncryption& Encryption,
                 QWidget* parent) {
  TOptionsForm form(parent);
  form.TrackerEdit->setText(TrackerAddress);
  form.EmailEdit->setText(EMail);
  form.PassiveCheck->setChecked(Passive);
  // A value found nowhere in the table leaves the box on its first item, Auto.
  for (int i = 0; i < 3; ++i)
    if (EncryptionChoices[i] == Encryption)
      form.EncryptionBox->setCurrentIndex(i);
  // On cancel the caller's variables keep their values.
  if (form.exec() != QDialog::Accepted)
    return;
  TrackerAddress = form.TrackerEdit->text();
  EMail = form.EmailEdit->text();
  Passive = form.PassiveCheck->isChecked();
  // With no item selected the index is -1, which the clamp turns into 0, so the table is not read
  // out of range.
  Encryption = EncryptionChoices[std::clamp(form.EncryptionBox->currentIndex(), 0, 2)];
}
