/*
 * Moves the options between the settings file, a TOptions value and the dialog that edits them.
 * ReadOptions builds the value from the "Options" section and WriteOptions stores it under the
 * same keys. EditOptions fills a TOptionsForm from the value, runs it and copies the fields back
 * once it is accepted. The combo boxes hold captions only: the row number is the sole link to an
 * enum value, so captions and choice arrays must keep the same order.
 */
#include "ui/Options.h"

#include "platform/IniFile.h"
#include "ui/Product.h"
#include "ui/Strings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

#include <algorithm>

namespace {
const char* const Section = "Options";
// In the order of the rows of EncryptionBox; EditOptions uses the row number as the index here,
// both ways. A new choice needs a row there and a wider bound in the loop and the clamp.
const TEncryption EncryptionChoices[] = {TEncryption::Auto, TEncryption::Require, TEncryption::Off};

// Finds the row of an answer in ExistsChoices. An answer that is not in the array gives row 0,
// "Ask", so the box shows a valid row.
int ExistsIndex(TExistsAnswer answer) {
  for (int i = 0; i < 6; ++i)
    if (TOptionsForm::ExistsChoices[i] == answer)
      return i;
  return 0;
}

// The reverse of ExistsIndex. A combo box without a selection reports -1, which the clamp turns
// into 0, "Ask", instead of an index outside the array.
TExistsAnswer ExistsChoice(const QComboBox& box) {
  return TOptionsForm::ExistsChoices[std::clamp(box.currentIndex(), 0, 5)];
}
} // namespace

// Must match the captions in AddExistsBox row by row: row 3, for example, is "Resume" in both. The
// size 6 is repeated as a bound in ExistsIndex and ExistsChoice.
const TExistsAnswer TOptionsForm::ExistsChoices[6] = {
    TExistsAnswer::Ask,    TExistsAnswer::Overwrite, TExistsAnswer::OverwriteIfNewer,
    TExistsAnswer::Resume, TExistsAnswer::Rename,    TExistsAnswer::Skip};

// Builds the form from top to bottom. The upper fields have fixed positions; from PassiveCheck on,
// each position is worked out from the actual height of the control above, so a larger font moves
// the rest down instead of overlapping it. GrowToFit is called for each control added below the
// fixed fields, as the starting size does not cover them.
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
  // Gives the check box the size its caption needs. Both GrowToFit and the height read for the
  // next row depend on it, so it has to come first.
  PassiveCheck->adjustSize();
  GrowToFit(PassiveCheck);
  // The label starts 8 below the check box and its field 16 below the label's top. With a check
  // box 20 high, below is 144 + 20 + 8 = 172 and the encryption box sits at 188.
  const int below = PassiveCheck->y() + PassiveCheck->height() + 8;
  Label5 = AddLabel(tr("Encryption:"), 16, below);
  EncryptionBox = new QComboBox(Panel1);
  EncryptionBox->addItems({tr("Use TLS when offered"), tr("Require TLS"), tr("Off")});
  // Position, width and height are taken from TrackerEdit so that the fields line up; it must
  // therefore exist by now.
  EncryptionBox->setGeometry(TrackerEdit->x(), below + 16, TrackerEdit->width(),
                             TrackerEdit->height());
  EncryptionBox->setFont(TrackerEdit->font());
  GrowToFit(EncryptionBox);
  const int belowEncryption = EncryptionBox->y() + EncryptionBox->height() + 8;
  Label6 = AddLabel(tr("Transfers at once:"), 16, belowEncryption);
  TransfersSpin = new QSpinBox(Panel1);
  // The same bounds that ReadOptions clamps to, so the form cannot produce a number that the next
  // read would change.
  TransfersSpin->setRange(TOptions::MinTransfers, TOptions::MaxTransfers);
  TransfersSpin->setGeometry(TrackerEdit->x(), belowEncryption + 16, 64, TrackerEdit->height());
  TransfersSpin->setFont(TrackerEdit->font());
  Label6->setBuddy(TransfersSpin);
  GrowToFit(TransfersSpin);
  CheckServersCheck = AddCheck(tr("Check which listed servers answer"),
                               TransfersSpin->y() + TransfersSpin->height() + 8);
  const int belowChecks = CheckServersCheck->y() + CheckServersCheck->height() + 8;
  Label7 = AddLabel(tr("When a downloaded file exists:"), 16, belowChecks);
  DownloadExistsBox = AddExistsBox(belowChecks + 16);
  Label7->setBuddy(DownloadExistsBox);
  const int belowDownload = DownloadExistsBox->y() + DownloadExistsBox->height() + 8;
  Label8 = AddLabel(tr("When an uploaded file exists:"), 16, belowDownload);
  UploadExistsBox = AddExistsBox(belowDownload + 16);
  Label8->setBuddy(UploadExistsBox);
  KeepTimesCheck = AddCheck(tr("Keep the files' modification times"),
                            UploadExistsBox->y() + UploadExistsBox->height() + 8);
  VerifyCheck = AddCheck(tr("Verify files by the server's checksum"),
                         KeepTimesCheck->y() + KeepTimesCheck->height() + 8);
  // Follows the fields from top to bottom; a field added to the form belongs in this list at its
  // place.
  SetTabOrder({TrackerEdit, EmailEdit, PassiveCheck, EncryptionBox, TransfersSpin,
               CheckServersCheck, DownloadExistsBox, UploadExistsBox, KeepTimesCheck, VerifyCheck});
  TrackerEdit->setFocus();
}

// Makes one of the two boxes for files that exist already, lined up with TrackerEdit, which must
// have been created before. The captions follow the order of ExistsChoices, since the answer is
// read back by row number.
QComboBox* TOptionsForm::AddExistsBox(int y) {
  auto* box = new QComboBox(Panel1);
  box->addItems({tr("Ask"), tr("Overwrite"), tr("Overwrite if newer"), tr("Resume"), tr("Rename"),
                 tr("Skip")});
  box->setGeometry(TrackerEdit->x(), y, TrackerEdit->width(), TrackerEdit->height());
  box->setFont(TrackerEdit->font());
  GrowToFit(box);
  return box;
}

// Returns the check box already sized to its caption, because the constructor uses its height to
// place the next row.
QCheckBox* TOptionsForm::AddCheck(const QString& caption, int y) {
  auto* check = new QCheckBox(caption, Panel1);
  check->move(16, y);
  check->adjustSize();
  GrowToFit(check);
  return check;
}

// Starts from a default TOptions, whose Transfers and Policy values are passed along as the
// fallbacks. The switches instead name their default, 1, in each call, so a changed default in the
// struct has to be changed here too.
TOptions ReadOptions(const TIniFile& settings) {
  TOptions options;
  options.TrackerAddress = FromBytes(settings.ReadString(Section, "Tracker", DefaultTracker));
  options.EMail = FromBytes(settings.ReadString(Section, "EMail", ""));
  // Anything but "0" keeps passive mode, the default for a missing key.
  options.Passive = settings.ReadInteger(Section, "Passive", 1) != 0;
  options.Encryption = ParseEncryption(settings.ReadString(Section, "Encryption", "auto"));
  // A number edited by hand is brought into range: 0 becomes 1 and 50 becomes 10.
  options.Transfers = std::clamp(settings.ReadInteger(Section, "Transfers", options.Transfers),
                                 TOptions::MinTransfers, TOptions::MaxTransfers);
  options.CheckServers = settings.ReadInteger(Section, "CheckServers", 1) != 0;
  TTransferPolicy& policy = options.Policy;
  policy.DownloadExists = ExistsAnswerFromName(settings.ReadString(Section, "DownloadExists", ""),
                                               policy.DownloadExists);
  policy.UploadExists =
      ExistsAnswerFromName(settings.ReadString(Section, "UploadExists", ""), policy.UploadExists);
  policy.KeepTimes = settings.ReadInteger(Section, "KeepTimes", 1) != 0;
  policy.Verify = settings.ReadInteger(Section, "Verify", 1) != 0;
  return options;
}

// Counterpart of ReadOptions: keys and value forms must agree in both. Switches are written as "1"
// or "0", which are read back as integers, and the enum values are written as names, so reordering
// an enum does not change what a stored file means.
void WriteOptions(TIniFile& settings, const TOptions& options) {
  settings.WriteString(Section, "EMail", ToBytes(options.EMail));
  settings.WriteString(Section, "Tracker", ToBytes(options.TrackerAddress));
  settings.WriteString(Section, "Passive", options.Passive ? "1" : "0");
  settings.WriteString(Section, "Encryption", EncryptionName(options.Encryption));
  settings.WriteInteger(Section, "Transfers", options.Transfers);
  settings.WriteString(Section, "CheckServers", options.CheckServers ? "1" : "0");
  settings.WriteString(Section, "DownloadExists", ExistsAnswerName(options.Policy.DownloadExists));
  settings.WriteString(Section, "UploadExists", ExistsAnswerName(options.Policy.UploadExists));
  settings.WriteString(Section, "KeepTimes", options.Policy.KeepTimes ? "1" : "0");
  settings.WriteString(Section, "Verify", options.Policy.Verify ? "1" : "0");
}

void EditOptions(TOptions& options, QWidget* parent) {
  TOptionsForm form(parent);
  form.TrackerEdit->setText(options.TrackerAddress);
  form.EmailEdit->setText(options.EMail);
  form.PassiveCheck->setChecked(options.Passive);
  // If no entry matches, the box stays on its first row, which is Auto.
  for (int i = 0; i < 3; ++i)
    if (EncryptionChoices[i] == options.Encryption)
      form.EncryptionBox->setCurrentIndex(i);
  form.TransfersSpin->setValue(options.Transfers);
  form.CheckServersCheck->setChecked(options.CheckServers);
  form.DownloadExistsBox->setCurrentIndex(ExistsIndex(options.Policy.DownloadExists));
  form.UploadExistsBox->setCurrentIndex(ExistsIndex(options.Policy.UploadExists));
  form.KeepTimesCheck->setChecked(options.Policy.KeepTimes);
  form.VerifyCheck->setChecked(options.Policy.Verify);
  if (form.exec() != QDialog::Accepted)
    return;
  // The dialog is only hidden at this point; its controls live until form goes out of scope, so
  // they can still be read.
  options.TrackerAddress = form.TrackerEdit->text();
  options.EMail = form.EmailEdit->text();
  options.Passive = form.PassiveCheck->isChecked();
  // No selection, -1, is clamped to 0 and reads as Auto.
  options.Encryption = EncryptionChoices[std::clamp(form.EncryptionBox->currentIndex(), 0, 2)];
  options.Transfers = form.TransfersSpin->value();
  options.CheckServers = form.CheckServersCheck->isChecked();
  options.Policy.DownloadExists = ExistsChoice(*form.DownloadExistsBox);
  options.Policy.UploadExists = ExistsChoice(*form.UploadExistsBox);
  options.Policy.KeepTimes = form.KeepTimesCheck->isChecked();
  options.Policy.Verify = form.VerifyCheck->isChecked();
}
