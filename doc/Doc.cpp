/*
 * Keeps one current document for an owner window: its path, its modified flag, the title composed
 * from them and a menu block of recent files stored in an INI section. Opening by dialog, argument
 * or recent entry ends in OpenFile, which has NewDocument settle unsaved changes and clear before
 * the OnRead handler loads the content. Saving ends in WriteDocument and the OnWrite handler. Both
 * handlers run inside RunDocEvent, which turns a standard exception into a warning and a cleared
 * document. The owner fills in the public fields before calling Loaded, which uses them for the
 * recent list and the file type.
 */
#include "doc/Doc.h"

#include "doc/ApplicationTitle.h"
#include "platform/IniFile.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QWidget>

#include <exception>

namespace {

const char* const RecentSection = "MRU Files";

// Letters a to z equal A to Z; every other character compared as it is.
bool SameTextAscii(const QString& a, const QString& b) {
  // Folding maps one character to one character, so texts of different length can't match.
  // "/tmp/A.txt" equals "/tmp/a.TXT", while "é" and "É" differ.
  if (a.size() != b.size())
    return false;
  auto fold = [](QChar c) {
    return (c >= u'a' && c <= u'z') ? QChar(c.unicode() - u'a' + u'A') : c;
  };
  for (qsizetype i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i]))
      return false;
  }
  return true;
}

// Numbers start at 1 and must be saved without gaps, because LoadRecentFiles stops at the first
// empty key.
std::string RecentKey(int number) {
  return "File" + std::to_string(number);
}

// "Text (pattern)|pattern|..." pairs as Qt name filters. "*.*" matches every
// name on Windows but only names with a dot here, so it becomes "*".
QStringList QtNameFilters(const QString& filter) {
  QStringList parts = filter.split('|');
  QStringList result;
  // Takes text and pattern in pairs; a last text without a pattern is dropped.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString text = parts[i].trimmed();
    // The pattern in the text is cut off, since Qt takes the patterns from the parentheses
    // appended below: "Text (*.txt)|*.txt;*.md" becomes "Text (*.txt *.md)". A text that is
    // nothing but a parenthesis stays.
    qsizetype open = text.lastIndexOf('(');
    if (open > 0 && text.endsWith(')'))
      text = text.left(open).trimmed();
    QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
    for (QString& pattern : patterns) {
      pattern = pattern.trimmed();
      if (pattern == "*.*")
        pattern = "*";
    }
    result << text + " (" + patterns.join(' ') + ")";
  }
  return result;
}

QString NamePart(const QString& path) {
  return QFileInfo(path).fileName();
}

} // namespace

TDocument::TDocument(QObject* owner) : QObject(owner) {}

// The entries belong to the menu and go with it.
TDocument::~TDocument() = default;

void TDocument::SetProgramName(const QString& value) {
  if (value == FProgramName)
    return;
  FProgramName = value;
  UpdateTitle();
}

void TDocument::SetUntitledFileName(const QString& value) {
  if (value == FUntitledFileName)
    return;
  FUntitledFileName = value;
  UpdateTitle();
}

void TDocument::SetModified(bool value) {
  // An unchanged value ends here, so OnChangeModified fires on real changes only and finds the
  // title already updated.
  if (value == FModified)
    return;
  FModified = value;
  UpdateTitle();
  if (OnChangeModified)
    OnChangeModified(*this);
}

QWidget* TDocument::OwnerWindow() const {
  // Null when the parent is missing or no widget; the dialogs then have no parent window and only
  // the application title is set.
  return qobject_cast<QWidget*>(parent());
}

void TDocument::UpdateTitle() {
  // With program "Ed" and file "/tmp/a.txt" this gives "a.txt - Ed", and "*a.txt - Ed" once
  // modified with AutoShowModified set. If either part is empty, the other stands alone.
  QString title = FProgramName;
  QString name = FFileName.isEmpty() ? FUntitledFileName : NamePart(FFileName);
  if (!AddToTitle)
    name.clear();
  if (!title.isEmpty() && !name.isEmpty())
    title = name + " - " + FProgramName;
  if (title.isEmpty())
    title = name;
  if (AutoShowModified && FModified)
    title = "*" + title;
  if (QWidget* owner = OwnerWindow())
    owner->setWindowTitle(title);
  SetApplicationTitle(title);
}

void TDocument::Loaded() {
  LoadRecentFiles();
  SetModified(false);
  if (AutoRegister)
    RegisterFileType();
}

void TDocument::RegisterFileType() {
  if (Extension.isEmpty() || RegKeyName.isEmpty() || RegDescription.isEmpty())
    return;
  TFileAssociation association;
  association.Extension = Extension.toLocal8Bit().toStdString();
  association.TypeKey = RegKeyName.toLocal8Bit().toStdString();
  association.Description = RegDescription.toLocal8Bit().toStdString();
  association.ProgramName = FProgramName.toLocal8Bit().toStdString();
  association.Executable = QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
  association.Menu = MenuEntry;
  WriteFileAssociation(association, XdgDataHome());
}

QString TDocument::SettingsFileName() {
  QFileInfo executable(QCoreApplication::applicationFilePath());
  QString base = executable.fileName();
  qsizetype dot = base.lastIndexOf('.');
  // "/opt/tool.bin" gives "/opt/tool.ini". A dot in first place is no extension: ".tool" gives
  // ".tool.ini".
  if (dot > 0)
    base.truncate(dot);
  return executable.path() + "/" + base + ".ini";
}

QString TDocument::SettingsFilePath() const {
  return SettingsPath.isEmpty() ? SettingsFileName() : SettingsPath;
}

// --- Recent files ---

void TDocument::DestroyRecentItem(QAction* item) {
  // The pointer stays in FRecentItems; the caller must take it out, or it dangles once the
  // deferred deletion has run.
  if (MRUMenu)
    MRUMenu->removeAction(item);
  // Later, because the entry may be the one whose click is running now.
  item->deleteLater();
}

bool TDocument::HasSeparator() const {
  // Looking at the front is enough: AddRecentFile puts a separator only into an empty block and
  // inserts new entries behind it.
  return !FRecentItems.empty() && FRecentItems.front()->isSeparator();
}

void TDocument::ClearRecentMenu() {
  if (!MRUMenu)
    return;
  for (QAction* item : FRecentItems)
    DestroyRecentItem(item);
  FRecentItems.clear();
}

void TDocument::LoadRecentFiles() {
  ClearRecentMenu();
  if (!MRUMenu)
    return;
  TIniFile settings(QFile::encodeName(SettingsFilePath()).toStdString());
  for (int number = 1; number <= MRUMax; ++number) {
    std::string value = settings.ReadString(RecentSection, RecentKey(number), "");
    if (value.empty())
      break;
    QString path = QFile::decodeName(QByteArray::fromStdString(value));
    // Files are stored newest first, so appending keeps their order. One that no longer exists is
    // skipped, and the next save closes the gap in the numbers.
    if (QFileInfo::exists(path))
      AddRecentFile(path, true);
  }
}

void TDocument::SaveRecentFiles() {
  // An empty block leaves the stored section untouched instead of erasing it.
  if (FRecentItems.empty())
    return;
  TIniFile settings(QFile::encodeName(SettingsFilePath()).toStdString());
  settings.EraseSection(RecentSection);
  int number = 1;
  for (QAction* item : FRecentItems) {
    if (item->isSeparator())
      continue;
    settings.WriteString(RecentSection, RecentKey(number++),
                         QFile::encodeName(item->data().toString()).toStdString());
  }
}

void TDocument::AddRecentFile(const QString& path, bool atEnd) {
  if (!MRUMenu || path.isEmpty() || !QFileInfo::exists(path))
    return;
  // The whole block leaves the menu first, so that the check for a separator below sees only the
  // menu's other entries and the loop at the end puts the block back last.
  for (QAction* item : FRecentItems)
    MRUMenu->removeAction(item);

  // A path already listed is removed, so that it moves to its new place instead of appearing
  // twice. The erase invalidates the iterator, hence the break.
  for (auto it = FRecentItems.begin(); it != FRecentItems.end(); ++it) {
    if (!(*it)->isSeparator() && SameTextAscii((*it)->data().toString(), path)) {
      QAction* item = *it;
      FRecentItems.erase(it);
      DestroyRecentItem(item);
      break;
    }
  }

  if (FRecentItems.empty() && !MRUMenu->actions().isEmpty()) {
    // No text: some styles draw a separator's text as a label.
    auto* separator = new QAction(MRUMenu);
    separator->setSeparator(true);
    FRecentItems.push_back(separator);
  }

  // Room for the new entry: at most MRUMax file entries remain, newest first,
  // whether or not the block starts with a separator.
  const bool separated = HasSeparator();
  // With MRUMax 5 and a separator, keep is 4 + 1 = 5 items, and the new entry makes five files.
  // The separator is counted in keep, so trimming from the back never reaches it.
  const std::size_t keep = static_cast<std::size_t>(MRUMax > 1 ? MRUMax - 1 : 0) + separated;
  while (FRecentItems.size() > keep) {
    DestroyRecentItem(FRecentItems.back());
    FRecentItems.pop_back();
  }

  auto* entry = new QAction(MRUMenu);
  entry->setData(path);
  // With the document as context object, the connection ends when the document is destroyed, even
  // if the menu and its entries live on.
  connect(entry, &QAction::triggered, this, [this, entry] {
    if (HandlerRunner)
      HandlerRunner([&] { RecentFileClick(entry); });
    else
      RecentFileClick(entry);
  });
  if (atEnd || FRecentItems.empty())
    FRecentItems.push_back(entry);
  else
    FRecentItems.insert(FRecentItems.begin() + (separated ? 1 : 0), entry);

  // Renumbers all entries, since an insertion shifts them. The file name is added after arg() has
  // run, so a "%1" within it stays as it is.
  int number = 0;
  for (QAction* item : FRecentItems) {
    if (!item->isSeparator())
      item->setText(QString("&%1  ").arg(++number) + NamePart(item->data().toString()));
    MRUMenu->addAction(item);
  }
}

void TDocument::RecentFileClick(QObject* sender) {
  for (QAction* item : FRecentItems) {
    if (item != sender || item->isSeparator())
      continue;
    const QString path = item->data().toString();
    if (!path.isEmpty())
      OpenFile(path);
    // OpenFile may have changed FRecentItems through AddRecentFile, so the loop must not go on
    // with its old iterators.
    return;
  }
}

// --- Opening and saving ---

bool TDocument::OpenParamFile(const QStringList& arguments) {
  for (const QString& argument : arguments) {
    // Options begin with "-"; an argument beginning with "/" is an absolute path.
    if (argument.isEmpty() || argument.startsWith('-'))
      continue;
    return OpenFile(argument);
  }
  return false;
}

bool TDocument::OpenFile(const QString& name) {
  // Makes the path absolute and resolves "..": "docs/../a.txt" opened in "/home" becomes
  // "/home/a.txt". The comparison with FFileName and the recent list rely on this form.
  const QString path = QDir::cleanPath(QFileInfo(name).absoluteFilePath());
  if (!FFileName.isEmpty() && SameTextAscii(FFileName, path))
    return true;
  if (!NewDocument())
    return false;
  ReadDocument(path);
  SetModified(false);
  // FFileName is empty after a failed read or with KeepOpen off, and AddRecentFile then does
  // nothing. The result is still true: false means only that the user kept the old document.
  AddRecentFile(FFileName, false);
  return true;
}

bool TDocument::NewDocument() {
  if (!CloseQuery())
    return false;
  Clear();
  return true;
}

bool TDocument::CloseQuery() {
  bool answer = true;
  switch (SaveAction) {
  case saNeverSave:
    break;
  case saAlwaysSave:
    if (!FFileName.isEmpty())
      SaveDocument();
    break;
  case saPromptToSave: {
    // The handler is asked only while the flag is clear; a document already marked modified goes
    // straight to the question.
    if (!FModified && OnGetModified) {
      bool isModified = FModified;
      OnGetModified(*this, isModified);
      SetModified(isModified);
    }
    if (!FModified)
      break;
    const QString shown = FFileName.isEmpty() ? FUntitledFileName : FFileName;
    QMessageBox box(QMessageBox::Question, "Confirm",
                    "Do you want to save your changes to '" + shown + "'?",
                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, OwnerWindow());
    box.setEscapeButton(QMessageBox::Cancel);
    box.exec();
    const QAbstractButton* clicked = box.clickedButton();
    // Yes passes on the result of SaveDocument, so cancelling the Save As dialog of an untitled
    // document also stops the closing. Any button but Yes and No counts as Cancel.
    if (clicked == box.button(QMessageBox::Yes))
      answer = SaveDocument();
    else if (clicked != box.button(QMessageBox::No))
      answer = false;
    break;
  }
  }
  // Stores the recent list whatever the answer. Files added later reach the settings only at the
  // next CloseQuery or SaveRecentFiles.
  SaveRecentFiles();
  return answer;
}

void TDocument::Clear() {
  // OnClear runs while FFileName still holds the old name, except after a failure, where
  // ReportFailure has emptied it.
  if (OnClear)
    OnClear(*this);
  FFileName.clear();
  SetModified(false);
  // Needed although SetModified updates the title too, because it does so only when the flag
  // changes.
  UpdateTitle();
}

bool TDocument::RunDocEvent(const TNotifyDocEvent& event, const QString& name,
                            const QString& failure) {
  // Set before the handler runs, so the handler already sees the new name in FileName(), or an
  // empty one with KeepOpen off.
  FFileName = KeepOpen ? name : QString();
  if (event) {
    try {
      event(*this, name);
    } catch (const std::exception&) {
      ReportFailure(name, failure);
    }
  }
  UpdateTitle();
  return true;
}

void TDocument::ReportFailure(const QString& name, const QString& failure) {
  QMessageBox box(QMessageBox::Warning, "Warning", failure + "'" + name + "'", QMessageBox::Ok,
                  OwnerWindow());
  box.exec();
  FFileName.clear();
  Clear();
  // Rebuilds the menu block from the settings file, dropping entries not saved there and files
  // that are gone.
  LoadRecentFiles();
}

bool TDocument::ReadDocument(const QString& name) {
  // A file far larger than any document (one picked through "All Files") is
  // refused unread rather than loaded whole.
  if (MaxFileSize > 0 && QFileInfo(name).size() > MaxFileSize) {
    ReportFailure(name, "Cannot read ");
    return true;
  }
  return RunDocEvent(OnRead, name, "Cannot read ");
}

bool TDocument::WriteDocument(const QString& name) {
  return RunDocEvent(OnWrite, name, "Cannot write to ");
}

bool TDocument::SaveDocument() {
  if (FFileName.isEmpty())
    return SaveDocumentAs();
  WriteDocument(FFileName);
  SetModified(false);
  return true;
}

bool TDocument::SaveToFile(const QString& name) {
  WriteDocument(name);
  // Must follow the write: AddRecentFile accepts only an existing file, and a new one exists only
  // once OnWrite has created it.
  AddRecentFile(FFileName, false);
  SetModified(false);
  return true;
}

QString TDocument::BuiltOpenFilter() const {
  // Description "Text" and Extension "txt" give "Text (*.txt)|*.txt|All Files (*.*)|*.*", which
  // QtNameFilters splits into "Text (*.txt)" and "All Files (*)".
  return BuiltSaveFilter() + "|All Files (*.*)|*.*";
}

QString TDocument::BuiltSaveFilter() const {
  return Description + " (*." + Extension + ")|*." + Extension;
}

bool TDocument::OpenDocument() {
  QFileDialog dialog(OwnerWindow(), "Open");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilters(QtNameFilters(FilterOpen.isEmpty() ? BuiltOpenFilter() : FilterOpen));
  dialog.setDefaultSuffix(Extension);
  if (!FFileName.isEmpty()) {
    dialog.setDirectory(QFileInfo(FFileName).absolutePath());
    dialog.selectFile(NamePart(FFileName));
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return false;
  return OpenFile(dialog.selectedFiles().first());
}

bool TDocument::SaveDocumentAs() {
  QFileDialog dialog(OwnerWindow(), "Save As");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setNameFilters(QtNameFilters(FilterSave.isEmpty() ? BuiltSaveFilter() : FilterSave));
  dialog.setDefaultSuffix(Extension);
  const QString proposal = FFileName.isEmpty() ? FUntitledFileName : FFileName;
  // An untitled name without a folder leaves the dialog's own starting folder alone; absolutePath
  // would turn it into the current directory.
  if (!FFileName.isEmpty() || FUntitledFileName.contains('/'))
    dialog.setDirectory(QFileInfo(proposal).absolutePath());
  if (!proposal.isEmpty())
    dialog.selectFile(NamePart(proposal));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return false;
  return SaveToFile(dialog.selectedFiles().first());
}
