/*
 * Edits a private copy of the site list through one set of fields that shows a single site at a
 * time. FShown links the two: it is the index of the site whose values stand in the fields, or -1
 * for none. Changing the row, adding, renaming, connecting and Close first write the fields back
 * through StoreFields, so typed text is not lost. Changes to the list itself end in Refill, which
 * rebuilds the rows and loads the fields again through ShowSite.
 */
#include "ui/SiteManager.h"

#include "net/TextTokens.h"
#include "platform/Exception.h"
#include "ui/InputDialog.h"
#include "ui/Strings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// In the order of the items "auto", "require", "off" put into EncryptionCombo, because a combo
// index is used directly as an index here. A new choice needs both lists changed, and the loop
// bound in ShowSite too.
const TEncryption EncryptionChoices[] = {TEncryption::Auto, TEncryption::Require, TEncryption::Off};

} // namespace

// Tries the plain base first and then counts from 2: with "New site" and "New site 2" taken, the
// result is "New site 3". Whether a name is free is left to SiteNameProblem, the same check
// AddSite makes, so both agree.
std::string FreeSiteName(const std::vector<TSite>& sites, const std::string& base) {
  std::string name = base;
  for (int n = 2; !SiteNameProblem(sites, name).empty(); ++n)
    name = base + " " + std::to_string(n);
  return name;
}

TSiteManagerForm::TSiteManagerForm(std::vector<TSite> sites, TSite current, QWidget* parent)
    : QDialog(parent), FSites(std::move(sites)), FCurrent(std::move(current)) {
  setWindowTitle(tr("Site Manager"));
  setFont(DialogFont());
  SiteList = new QListWidget(this);
  AddressEdit = new QLineEdit(this);
  AnonymousRadio = new QRadioButton(tr("&Anonymous"), this);
  UserRadio = new QRadioButton(tr("&User name:"), this);
  UserEdit = new QLineEdit(this);
  EncryptionCombo = new QComboBox(this);
  EncryptionCombo->addItems({"auto", "require", "off"});
  PassiveCheck = new QCheckBox(tr("Use &passive mode"), this);
  RemoteFolderEdit = new QLineEdit(this);
  LocalFolderEdit = new QLineEdit(this);
  TransfersSpin = new QSpinBox(this);
  // Qt shows the special text in place of the minimum, so 0 reads "as in Options" and is stored in
  // the site as 0.
  TransfersSpin->setRange(0, TSiteList::MaxTransfers);
  TransfersSpin->setSpecialValueText(tr("as in Options"));
  RememberCheck = new QCheckBox(tr("&Remember password"), this);
  ProblemLabel = new QLabel(this);
  ProblemLabel->setWordWrap(true);

  auto* fields = new QFormLayout;
  fields->addRow(tr("Address (host:port):"), AddressEdit);
  auto* kind = new QHBoxLayout;
  kind->addWidget(AnonymousRadio);
  kind->addWidget(UserRadio);
  kind->addWidget(UserEdit);
  fields->addRow(tr("Login:"), kind);
  fields->addRow(tr("Encryption:"), EncryptionCombo);
  fields->addRow(QString(), PassiveCheck);
  fields->addRow(tr("Folder on the server:"), RemoteFolderEdit);
  fields->addRow(tr("Download folder:"), LocalFolderEdit);
  fields->addRow(tr("Transfers at once:"), TransfersSpin);
  fields->addRow(QString(), RememberCheck);
  auto* hint = new QLabel(
      tr("Names are compared without letter case and may not hold \"]\". A remembered password "
         "is kept in the desktop's keyring, never in a file."),
      this);
  hint->setWordWrap(true);
  fields->addRow(hint);
  fields->addRow(ProblemLabel);

  auto* buttons = new QVBoxLayout;
  NewButton = new QPushButton(tr("&New"), this);
  DuplicateButton = new QPushButton(tr("D&uplicate"), this);
  RenameButton = new QPushButton(tr("Rena&me..."), this);
  DeleteButton = new QPushButton(tr("&Delete"), this);
  AddCurrentButton = new QPushButton(tr("Add Current &Server"), this);
  ConnectButton = new QPushButton(tr("&Connect"), this);
  CloseButton = new QPushButton(tr("Close"), this);
  for (QPushButton* button :
       {NewButton, DuplicateButton, RenameButton, DeleteButton, AddCurrentButton, ConnectButton})
    buttons->addWidget(button);
  buttons->addStretch();
  buttons->addWidget(CloseButton);
  ConnectButton->setDefault(true);
  // ShowSite leaves this button out of its list, so it keeps the state set here whichever site is
  // selected.
  AddCurrentButton->setEnabled(!FCurrent.Login.Host.empty());

  auto* layout = new QHBoxLayout(this);
  layout->addWidget(SiteList, 1);
  layout->addLayout(fields, 2);
  layout->addLayout(buttons);

  // FShown still names the row being left when this runs, so the fields go back into the old site
  // before ShowSite moves FShown to the new one. The other order would write the old site's text
  // over the new one.
  connect(SiteList, &QListWidget::currentRowChanged, this, [this](int row) {
    StoreFields();
    ShowSite(row);
  });
  connect(SiteList, &QListWidget::itemActivated, this, [this] { ConnectSelected(); });
  connect(UserRadio, &QRadioButton::toggled, this, [this](bool user) {
    UserEdit->setEnabled(user);
    RememberCheck->setEnabled(user);
  });
  connect(NewButton, &QPushButton::clicked, this, &TSiteManagerForm::NewClick);
  connect(DuplicateButton, &QPushButton::clicked, this, &TSiteManagerForm::DuplicateClick);
  connect(RenameButton, &QPushButton::clicked, this, &TSiteManagerForm::RenameClick);
  connect(DeleteButton, &QPushButton::clicked, this, &TSiteManagerForm::DeleteSelected);
  // The name is worked out at the click, against the list as it is then, so adding the same server
  // twice gives two names.
  connect(AddCurrentButton, &QPushButton::clicked, this,
          [this] { AddSite(FCurrent, FromBytes(FreeSiteName(FSites, FCurrent.Name))); });
  connect(ConnectButton, &QPushButton::clicked, this, &TSiteManagerForm::ConnectSelected);
  // Stored before the dialog ends, so Sites() holds the last edits. FConnectIndex is left at -1.
  connect(CloseButton, &QPushButton::clicked, this, [this] {
    StoreFields();
    reject();
  });
  Refill(FSites.empty() ? -1 : 0);
  resize(760, 380);
}

// Rebuilds the rows from FSites and selects `select`, where -1 means no row. FShown is dropped
// first, since after an insert or erase it may no longer name the site in the fields. With the
// signals blocked, clear() and setCurrentRow() do not run the row handler half way through, so
// ShowSite is called by hand at the end.
void TSiteManagerForm::Refill(int select) {
  FShown = -1;
  SiteList->blockSignals(true);
  SiteList->clear();
  for (const TSite& site : FSites)
    SiteList->addItem(FromBytes(site.Name));
  SiteList->setCurrentRow(select);
  SiteList->blockSignals(false);
  ShowSite(select);
}

// Loads a site into the fields and makes it the one StoreFields writes to. An index outside the
// list sets FShown to -1 and disables the fields and the buttons that need a site; the old texts
// stay in the fields but are not stored, as StoreFields returns at once.
void TSiteManagerForm::ShowSite(int index) {
  const bool valid = index >= 0 && index < static_cast<int>(FSites.size());
  FShown = valid ? index : -1;
  for (QWidget* field : std::initializer_list<QWidget*>{
           AddressEdit, AnonymousRadio, UserRadio, UserEdit, EncryptionCombo, PassiveCheck,
           RemoteFolderEdit, LocalFolderEdit, TransfersSpin, RememberCheck, DuplicateButton,
           RenameButton, DeleteButton, ConnectButton})
    field->setEnabled(valid);
  if (!valid)
    return;
  const TSite& site = FSites[static_cast<std::size_t>(index)];
  AddressEdit->setText(
      FromBytes(FormatHostPort(site.Login.Host, static_cast<int>(site.Login.Port))));
  const bool user = site.Login.Kind == TLoginKind::Named;
  // Radio buttons of one parent exclude each other, and the checked one can't be unchecked
  // directly. Both are set, so that whichever gets true also clears the other.
  UserRadio->setChecked(user);
  AnonymousRadio->setChecked(!user);
  UserEdit->setText(FromBytes(site.Login.User));
  // The loop above has just enabled these two, and toggled fires only on a change. Going from one
  // anonymous site to another would leave them enabled without these lines.
  UserEdit->setEnabled(user);
  RememberCheck->setEnabled(user);
  for (int i = 0; i < 3; ++i)
    if (EncryptionChoices[i] == site.Login.Encryption)
      EncryptionCombo->setCurrentIndex(i);
  PassiveCheck->setChecked(site.Login.Passive);
  RemoteFolderEdit->setText(FromBytes(site.RemoteFolder));
  LocalFolderEdit->setText(FromBytes(site.LocalFolder));
  TransfersSpin->setValue(site.Transfers);
  RememberCheck->setChecked(site.RememberPassword);
}

// Writes the fields into the site at FShown and does nothing when none is shown. Name and password
// have no field here and stay as they are.
void TSiteManagerForm::StoreFields() {
  if (FShown < 0 || FShown >= static_cast<int>(FSites.size()))
    return;
  TSite& site = FSites[static_cast<std::size_t>(FShown)];
  try {
    // Port 21 applies when the text names none. Host and port are assigned only after the parse
    // has succeeded, so a throw leaves the old pair whole.
    const THostPort address = ParseHostPort(ToBytes(AddressEdit->text().trimmed()), 21);
    site.Login.Host = address.Host;
    site.Login.Port = static_cast<uint32_t>(address.Port);
  } catch (const Exception& error) {
    // The address as it was; the rest of the fields are kept.
    ShowProblem(error.what());
  }
  site.Login.Kind = UserRadio->isChecked() ? TLoginKind::Named : TLoginKind::Anonymous;
  site.Login.User = ToBytes(UserEdit->text());
  // currentIndex() is -1 when nothing is chosen; max turns that into 0, the automatic choice.
  site.Login.Encryption = EncryptionChoices[std::max(0, EncryptionCombo->currentIndex())];
  site.Login.Passive = PassiveCheck->isChecked();
  site.RemoteFolder = ToBytes(RemoteFolderEdit->text());
  site.LocalFolder = ToBytes(LocalFolderEdit->text());
  site.Transfers = TransfersSpin->value();
  // The box may still be checked, though disabled, after a switch to anonymous, so the login kind
  // is tested as well.
  site.RememberPassword = site.Login.Kind == TLoginKind::Named && RememberCheck->isChecked();
}

void TSiteManagerForm::ShowProblem(const std::string& problem) {
  ProblemLabel->setText(FromBytes(problem));
}

// Takes the site by value: DuplicateClick passes a reference into FSites, which push_back may
// invalidate when the vector grows.
bool TSiteManagerForm::AddSite(TSite site, const QString& name) {
  StoreFields();
  site.Name = ToBytes(name);
  // The copied login may carry a password; the new entry starts without one.
  site.Login.Password.clear();
  const std::string problem = SiteNameProblem(FSites, site.Name);
  // Also called with an empty problem, which clears an earlier message.
  ShowProblem(problem);
  if (!problem.empty())
    return false;
  FSites.push_back(std::move(site));
  // The new site is last, so its index is the size less one.
  Refill(static_cast<int>(FSites.size()) - 1);
  return true;
}

bool TSiteManagerForm::RenameSelected(const QString& name) {
  StoreFields();
  if (FShown < 0)
    return false;
  const std::string problem =
      SiteNameProblem(FSites, ToBytes(name), static_cast<std::size_t>(FShown));
  ShowProblem(problem);
  if (!problem.empty())
    return false;
  FSites[static_cast<std::size_t>(FShown)].Name = ToBytes(name);
  // The index is unchanged, so the same site stays selected under its new text.
  Refill(FShown);
  return true;
}

// The fields are not stored, as they belong to the site being removed. The selection stays at the
// same index, or moves to the new last row: deleting index 2 of three sites selects 1, and
// deleting the only site gives -1, which disables the fields.
void TSiteManagerForm::DeleteSelected() {
  if (FShown < 0)
    return;
  const int index = FShown;
  FSites.erase(FSites.begin() + index);
  Refill(std::min(index, static_cast<int>(FSites.size()) - 1));
}

// Runs for the button and for an activated row. Without a site or a host the dialog stays open;
// otherwise the index is set before accept(), so the caller finds it when the dialog returns.
void TSiteManagerForm::ConnectSelected() {
  StoreFields();
  if (FShown < 0 || FSites[static_cast<std::size_t>(FShown)].Login.Host.empty())
    return;
  FConnectIndex = FShown;
  accept();
}

void TSiteManagerForm::NewClick() {
  TSite site;
  site.Login.Encryption = TEncryption::Auto;
  AddSite(site, FromBytes(FreeSiteName(FSites, "New site")));
}

void TSiteManagerForm::DuplicateClick() {
  // Stored before the copy is taken, so the duplicate has what is in the fields now.
  StoreFields();
  if (FShown < 0)
    return;
  const TSite& source = FSites[static_cast<std::size_t>(FShown)];
  AddSite(source, FromBytes(FreeSiteName(FSites, source.Name + " (copy)")));
}

void TSiteManagerForm::RenameClick() {
  if (FShown < 0)
    return;
  bool ok = false;
  const QString name =
      QInputDialog::getText(this, tr("Rename Site"), tr("New name:"), QLineEdit::Normal,
                            FromBytes(FSites[static_cast<std::size_t>(FShown)].Name), &ok);
  // Cancel leaves ok false and the name untouched. RenameSelected does the check and shows a
  // refusal.
  if (ok)
    RenameSelected(name.trimmed());
}
