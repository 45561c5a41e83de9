// Commands that change the server's files through the browsing connection:
// new folder, rename in place, delete (whole trees), permissions; the Server
// menu and the file rows' context menu.
#include "ui/Main.h"

#include "net/ErrorReport.h"
#include "net/FTPSocket.h"
#include "net/ListingParser.h"
#include "net/RemoteTree.h"
#include "net/TypedName.h"
#include "net/UnixMode.h"
#include "platform/Exception.h"
#include "platform/FileUtils.h"
#include "queue/TransferQueue.h"
#include "ui/BusyScope.h"
#include "ui/FileListModel.h"
#include "ui/FolderName.h"
#include "ui/MessageBoxes.h"
#include "ui/MessageLog.h"
#include "ui/PermissionsDialog.h"
#include "ui/QueueListModel.h"
#include "ui/Strings.h"

#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeDatabase>
#include <QProcess>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTreeWidget>
#include <QUrl>

namespace {

// The editor of a rename in place: Enter commits, Escape (or leaving it)
// cancels.
class TRenameEdit : public QLineEdit {
public:
  // The editor disposes of itself through Finish, so its creator keeps no pointer to it. The
  // commit function runs at most once.
  TRenameEdit(QWidget* parent, std::function<void(const QString&)> commit)
      : QLineEdit(parent), FCommit(std::move(commit)) {}

protected:
  void keyPressEvent(QKeyEvent* event) override {
    // Key_Return is the main key and Key_Enter the keypad's. Returning without the base class
    // keeps the key from reaching the file list as well.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      Finish(true);
      return;
    }
    if (event->key() == Qt::Key_Escape) {
      Finish(false);
      return;
    }
    QLineEdit::keyPressEvent(event);
  }
  // Also arrives when Finish hides the focused editor after Enter; by then FDone is set and the
  // call does nothing.
  void focusOutEvent(QFocusEvent* event) override {
    QLineEdit::focusOutEvent(event);
    Finish(false);
  }

private:
  // Ends the edit once, whichever event comes first. FDone must be set before hide(), because
  // hiding takes the focus away and re-enters here with commit false. The text and the callback
  // are taken into locals first, so the final call does not depend on the editor's members.
  // deleteLater() is needed because this runs inside one of the editor's own event handlers.
  void Finish(bool commit) {
    if (FDone)
      return;
    FDone = true;
    const QString text = this->text();
    auto call = std::move(FCommit);
    hide();
    deleteLater();
    if (commit && call)
      call(text);
  }

  std::function<void(const QString&)> FCommit;
  bool FDone = false;
};

// The filter field: Escape empties it.
class TFilterEdit : public QLineEdit {
public:
  using QLineEdit::QLineEdit;

protected:
  void keyPressEvent(QKeyEvent* event) override {
    // Clearing emits textChanged, which makes ApplyFilter show the hidden rows again. In an
    // already empty field Escape goes to the base class as an ordinary key.
    if (event->key() == Qt::Key_Escape && !text().isEmpty()) {
      clear();
      return;
    }
    QLineEdit::keyPressEvent(event);
  }
};

// A file the desktop would run rather than show: programs, scripts, desktop entries.
bool RunsAsProgram(const QString& path) {
  // Decided by name alone, in any case: "Tool.DESKTOP" returns true without a MIME lookup.
  if (path.endsWith(".desktop", Qt::CaseInsensitive))
    return true;
  // The type is looked up from the file itself, so it must already exist locally. inherits() also
  // accepts types derived from those listed; whatever matches none of them counts as a document
  // and may be opened by OpenDownloaded.
  const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
  for (const char* program :
       {"application/x-executable", "application/x-sharedlib", "application/x-desktop",
        "application/x-shellscript", "application/x-msdownload", "application/x-ms-dos-executable",
        "application/vnd.microsoft.portable-executable", "application/x-pie-executable",
        "application/x-perl", "text/x-python", "application/x-python-bytecode",
        "application/x-java-archive", "application/vnd.appimage"})
    if (type.inherits(program))
      return true;
  return false;
}

// "Delete 'old' with 312 files in 14 folders?" (names as listed in the folder shown)
QString DeleteQuestion(const std::vector<std::string>& paths, std::size_t files,
                       std::size_t folders) {
  // One path is quoted by name, several are only counted: three plain files give "Delete 3
  // items?". The file count appears only when folders are involved.
  QString what = paths.size() == 1 ? "'" + FromBytes(paths.front()) + "'"
                                   : QString("%1 items").arg(paths.size());
  if (folders == 0)
    return "Delete " + what + "?";
  return QString("Delete %1 with %2 files in %3 folders?").arg(what).arg(files).arg(folders);
}

} // namespace

// Help1, FilesList, FilesModel, TrackerView, QueueList and FinishedList must exist before this
// runs, since the menus and signal connections attach to them.
void TMainForm::CreateServerCommands() {
  Server1 = new QMenu("&Server", this);
  menuBar()->insertMenu(Help1->menuAction(), Server1);
  NewFolder1 = AddMenuItem(Server1, "&New Folder...", QKeySequence("Ctrl+Shift+N"),
                           &TMainForm::NewFolder1Click);
  NewFolder1->setObjectName("NewFolder1");
  Rename1 = AddMenuItem(Server1, "&Rename", QKeySequence("Shift+F2"), &TMainForm::RenameSelected);
  // The Delete key acts here only while the file list has the focus; in the
  // queue list it keeps its own meaning.
  Delete1 = AddMenuItem(Server1, "&Delete\tDel", {}, &TMainForm::DeleteSelected);
  // The tab in the menu title only displays "Del" beside the text; this shortcut is what binds the
  // key.
  auto* deleteKey =
      new QShortcut(QKeySequence::Delete, FilesList, nullptr, nullptr, Qt::WidgetShortcut);
  connect(deleteKey, &QShortcut::activated, this, [this] { TriggerShortcut(Delete1); });
  Server1->addSeparator();
  Open1 =
      AddMenuItem(Server1, "&Open", QKeySequence("Ctrl+Return"), &TMainForm::OpenSelected1Click);
  EditFile1 = AddMenuItem(Server1, "&Edit", QKeySequence("Ctrl+E"), &TMainForm::EditSelected1Click);
  Permissions1 = AddMenuItem(Server1, "&Permissions...", QKeySequence("Alt+Return"),
                             &TMainForm::PermissionsSelected);
  Server1->addSeparator();
  AddMenuItem(Server1, "&Filter Files", QKeySequence("Ctrl+F"), &TMainForm::FocusFilter);
  // Item states are worked out when the menu opens, not at each change of selection.
  connect(Server1, &QMenu::aboutToShow, this, [this] { RunHandler([&] { Server1Click(); }); });
  CreateFilter();
  CreateTrackerMenu();
  CreateQueueMenus();

  FilesList->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(FilesList, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (!isEnabled())
      return;
    // The popup borrows the Server menu's actions without opening that menu, so aboutToShow does
    // not fire and the states must be refreshed by hand.
    RunHandler([&] { Server1Click(); });
    QMenu menu(this);
    menu.addAction(DownloadItem1);
    menu.addSeparator();
    // These are the same action objects as in the menu bar. The popup does not own them, so they
    // outlive it when it goes out of scope.
    for (QAction* action : Server1->actions())
      menu.addAction(action);
    DownloadItem1->setEnabled(FilesList->selectionModel()->hasSelection());
    menu.exec(FilesList->viewport()->mapToGlobal(at));
  });
}

// Sets what the menu offers for the current selection. A key can arrive after the selection or
// connection has changed, so the handlers for new folder, rename, delete, permissions and open
// repeat their own checks.
void TMainForm::Server1Click() {
  const bool connected = FFTPClient->Connected();
  const std::vector<TFileItem> selected = SelectedServerItems();
  NewFolder1->setEnabled(connected);
  Rename1->setEnabled(connected && selected.size() == 1);
  Delete1->setEnabled(connected && !selected.empty());
  const bool oneFile =
      connected && selected.size() == 1 && selected.front().Kind == TFileKind::File;
  Open1->setEnabled(oneFile);
  EditFile1->setEnabled(oneFile);
  // Tests whether bits could be read from the listing, not their value, so a file with permissions
  // 0 still qualifies.
  Permissions1->setEnabled(connected && selected.size() == 1 &&
                           PermissionBits(selected.front().Mode).has_value());
}

// The row leading to the parent folder can be selected like any other; dropping it here keeps
// rename, delete and permissions from being applied to it. The result may be empty even when a row
// is selected.
std::vector<TFileItem> TMainForm::SelectedServerItems() const {
  std::vector<TFileItem> items = SelectedFileItems();
  std::erase_if(items, [](const TFileItem& item) { return TFileListModel::IsWayUp(item); });
  return items;
}

// An empty current folder is taken as the root.
std::string TMainForm::ServerPath(const std::string& name) const {
  return RemoteChild(ToBytes(FCurrentDir.isEmpty() ? QString("/") : FCurrentDir), name);
}

// Fetches the listing again and selects the named entry, or else the fallback row held within the
// list. With fallbackRow 7 and five rows left, min(7, 4) selects row 4. In an empty list the row
// becomes 0, its index is invalid and nothing is selected.
void TMainForm::RelistSelecting(const std::string& name, int fallbackRow) {
  ClearFilesList();
  ListFiles();
  int row = name.empty() ? -1 : FilesModel->FindRow(name);
  if (row < 0)
    row = std::min(fallbackRow, FilesModel->rowCount() - 1);
  QModelIndex index = FilesModel->index(std::max(0, row), 0);
  if (index.isValid())
    FilesList->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                            QItemSelectionModel::Rows);
}

// Common path for commands that change one entry: run it, log it, list the folder again, select
// the result. If the command throws, the log line and the new listing are skipped and the
// exception goes on to the caller. The inner block ends the busy scope before the list takes the
// focus.
void TMainForm::ChangeOnServer(const QString& status, const std::string& name,
                               const std::function<void()>& command, const std::string& done,
                               const std::string& select) {
  {
    TBusyScope busy(*this, status, HourglassCursor);
    busy.CloseOnCancel(*FFTPClient);
    RunNaming(QuotedName(name), command);
    MessageLog->Append("client", TLogKind::Event, done);
    RelistSelecting(select, 0);
  }
  FilesList->setFocus();
}

void TMainForm::NewFolder1Click() {
  if (!isEnabled() || !FFTPClient->Connected())
    return;
  QString typed;
  if (!AskFolderName(typed, this))
    return;
  const std::string name = ToBytes(typed);
  // Returns no result, so an exception is its only way to stop the command; it must come before
  // anything is sent to the server.
  CheckTypedName(name);
  // The server command gets the bare name, while the log line gets the full path. The new folder
  // is then selected.
  ChangeOnServer(
      "Creating folder", name, [&] { FFTPClient->MakeDir(name); },
      "Created folder '" + ServerPath(name) + "'", name);
}

// Only opens the editor over the name cell; the server is not contacted until Enter leads to
// RenameEntry. Leaving the editor in any other way drops the text.
void TMainForm::RenameSelected() {
  if (!isEnabled() || !FFTPClient->Connected())
    return;
  const std::vector<TFileItem> selected = SelectedServerItems();
  if (selected.size() != 1)
    return;
  const std::string from = selected.front().Name;
  const int row = FilesModel->FindRow(from);
  // visualRect gives viewport coordinates, which is why the editor's parent is the viewport and
  // not the list itself.
  const QRect cell = FilesList->visualRect(FilesModel->index(row, 0));
  // The old name is captured by value because the editor outlives this function.
  auto* edit = new TRenameEdit(FilesList->viewport(), [this, from](const QString& text) {
    RunHandler([&] { RenameEntry(from, ToBytes(text)); });
  });
  edit->setObjectName("RenameEdit");
  edit->setFont(FilesList->font());
  edit->setGeometry(cell);
  edit->setText(FromBytes(from));
  edit->selectAll();
  edit->show();
  // Comes after show(), since a hidden widget cannot hold the focus, and losing the focus would
  // cancel the edit.
  edit->setFocus();
}

// An unchanged name ends here without a server command or a log line. After a rename the entry is
// selected under its new name.
void TMainForm::RenameEntry(const std::string& from, const std::string& to) {
  if (to == from)
    return;
  CheckTypedName(to);
  ChangeOnServer(
      "Renaming", from, [&] { FFTPClient->Rename(from, to); },
      "Renamed '" + ServerPath(from) + "' to '" + to + "'", to);
}

// Works in two passes: first every selected folder is walked, so the question can give real
// totals, then the collected trees are deleted. Nothing is removed before the user agrees. The
// deletion uses the trees from the first pass, so it does not walk the folders again.
void TMainForm::DeleteSelected() {
  if (!isEnabled() || !FFTPClient->Connected())
    return;
  const std::vector<TFileItem> selected = SelectedServerItems();
  if (selected.empty())
    return;
  // Remembered before the listing changes, so the selection can land at the same place once these
  // rows are gone.
  const int firstRow = FilesModel->FindRow(selected.front().Name);
  std::vector<std::string> shown;
  std::vector<TRemoteTree> trees;
  std::size_t files = 0, folders = 0;
  {
    TBusyScope busy(*this, "Listing folders to delete", HourglassCursor);
    busy.CloseOnCancel(*FFTPClient);
    for (const TFileItem& item : selected) {
      const std::string path = ServerPath(item.Name);
      // Bare names serve the question and the log; the trees hold full paths.
      shown.push_back(item.Name);
      TRemoteTree tree;
      if (item.Kind == TFileKind::Directory) {
        RunNaming(QuotedName(path), [&] {
          // The callback's files parameter is the walk's running count for the status text. It
          // hides the outer total, which is added up only after the walk.
          tree =
              WalkRemoteTree(*FFTPClient, path, [this](const std::string& folder, uint64_t files) {
                ShowStatus(FromBytes(WalkProgressText(folder, files)));
              });
        });
      } else {
        // Whatever is not listed as a directory is handled as one entry and not descended into. It
        // adds one file and no folder to the totals.
        tree.Files.push_back(path);
      }
      files += tree.Files.size();
      folders += tree.Folders.size();
      trees.push_back(std::move(tree));
    }
  }
  if (!AskConfirmYesNo(this, DeleteQuestion(shown, files, folders)))
    return;
  {
    TBusyScope busy(*this, "Deleting", HourglassCursor);
    busy.CloseOnCancel(*FFTPClient);
    // Trees go one after another, so a failure in the third leaves the first two deleted. If the
    // connection survived, the list is refreshed; the original exception is then rethrown for the
    // caller to report.
    try {
      for (const TRemoteTree& tree : trees)
        DeleteRemoteTree(*FFTPClient, tree, [this](const std::string& path) {
          ShowStatus("Deleting '" + FromBytes(path) + "'");
        });
    } catch (...) {
      // What went before the failure is gone: the list shows what is left.
      if (FFTPClient->Connected())
        RunHandler([&] { RelistSelecting("", firstRow); });
      throw;
    }
    // Reached only when every tree was deleted, so after a partial failure no "Deleted" line is
    // written, even for the entries that did go.
    for (const std::string& name : shown)
      MessageLog->Append("client", TLogKind::Event, "Deleted '" + ServerPath(name) + "'");
    RelistSelecting("", firstRow);
  }
  FilesList->setFocus();
}

void TMainForm::PermissionsSelected() {
  if (!isEnabled() || !FFTPClient->Connected())
    return;
  const std::vector<TFileItem> selected = SelectedServerItems();
  if (selected.size() != 1)
    return;
  // Refers into the local copy of the selection, which stays valid while ChangeOnServer clears and
  // refills the file list.
  const TFileItem& item = selected.front();
  std::optional<unsigned> bits = PermissionBits(item.Mode);
  if (!bits)
    return;
  // Starts as the current bits and receives the dialog's choice. Cancelling, or accepting the same
  // bits, sends nothing to the server.
  unsigned chosen = *bits;
  if (!AskPermissions(FromBytes(item.Name), chosen, this) || chosen == *bits)
    return;
  ChangeOnServer(
      "Changing permissions", item.Name, [&] { FFTPClient->ChangeMode(item.Name, chosen); },
      "Permissions of '" + ServerPath(item.Name) + "' set to " + OctalText(chosen), item.Name);
}

// Builds the filter row and keeps it in step with the model. FilesList must already be in its
// pane's layout, because the bar is inserted at the list's index: if the list is at 2, the bar
// takes 2 and the list moves to 3.
void TMainForm::CreateFilter() {
  auto* bar = new QWidget;
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(0, 0, 0, 0);
  FilterEdit = new TFilterEdit(bar);
  FilterEdit->setObjectName("FilterEdit");
  FilterEdit->setPlaceholderText("Filter by name");
  FilterEdit->setClearButtonEnabled(true);
  FFilterHidden = new QLabel(bar);
  row->addWidget(FilterEdit, 1);
  row->addWidget(FFilterHidden);
  // Just above the file list, in its pane.
  if (auto* pane = qobject_cast<QBoxLayout*>(FilesList->parentWidget()->layout()))
    pane->insertWidget(pane->indexOf(FilesList), bar);
  connect(FilterEdit, &QLineEdit::textChanged, this, [this] { ApplyFilter(); });
  // Hidden rows are a state of the view, not of the model, so the filter has to be applied again
  // whenever rows come, go or change order.
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(FilesModel, signal, this, [this] { ApplyFilter(); });
  connect(FilesModel, &QAbstractItemModel::modelReset, this, [this] { ApplyFilter(); });
  connect(FilesModel, &QAbstractItemModel::layoutChanged, this, [this] { ApplyFilter(); });
}

void TMainForm::FocusFilter() {
  FilterEdit->setFocus();
  // Selecting the old text lets the next typing replace it.
  FilterEdit->selectAll();
}

// Matches the text anywhere in the name, ignoring case: "log" keeps "Catalog.txt" and hides
// "readme". An empty filter hides nothing, and the row leading to the parent folder stays visible
// whatever is typed. Safe to call repeatedly, since each run recomputes every row and the count
// from scratch.
void TMainForm::ApplyFilter() {
  const QString text = FilterEdit->text();
  int hidden = 0;
  for (int row = 0; row < FilesModel->rowCount(); ++row) {
    const TFileItem* item = FilesModel->Item(row);
    const bool hide = item && !text.isEmpty() && !TFileListModel::IsWayUp(*item) &&
                      !FromBytes(item->Name).contains(text, Qt::CaseInsensitive);
    // The view is touched only where the state differs, which spares it needless layout work on
    // each keystroke.
    if (FilesList->isRowHidden(row, QModelIndex()) != hide)
      FilesList->setRowHidden(row, QModelIndex(), hide);
    hidden += hide ? 1 : 0;
  }
  FFilterHidden->setText(hidden ? QString("%1 hidden").arg(hidden) : QString());
  // Commands act on what is shown: a hidden row does not stay selected.
  for (const QModelIndex& index : FilesList->selectionModel()->selectedRows())
    if (FilesList->isRowHidden(index.row(), QModelIndex()))
      FilesList->selectionModel()->select(index, QItemSelectionModel::Deselect |
                                                     QItemSelectionModel::Rows);
}

// Counts what the view really hides instead of evaluating the filter text again.
int TMainForm::FilteredOutRows() const {
  int hidden = 0;
  for (int row = 0; row < FilesModel->rowCount(); ++row)
    hidden += FilesList->isRowHidden(row, QModelIndex()) ? 1 : 0;
  return hidden;
}

void TMainForm::CreateTrackerMenu() {
  TrackerView->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(TrackerView, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    if (!isEnabled())
      return;
    // A right click acts on the row under the pointer, so that row becomes current before the item
    // states are worked out. A click on empty space leaves the current row as it was.
    if (QTreeWidgetItem* row = TrackerView->itemAt(at))
      TrackerView->setCurrentItem(row);
    TrackerView->setFocus();
    RunHandler([&] {
      File1Click();
      Edit1Click();
    });
    QMenu menu(this);
    menu.addAction(ConnectItem2);
    menu.addAction(Copy1);
    menu.addAction(SaveItem1);
    menu.exec(TrackerView->viewport()->mapToGlobal(at));
  });
}

// The selected ids are collected once, before the first Stop, so changes in the queue cannot alter
// the set during the loop. The view is refreshed once at the end.
void TMainForm::StopSelectedJobs() {
  for (uint64_t id : SelectedJobIds(QueueList))
    FQueue->Stop(id);
  RefreshQueueView();
}

// All ids go to the queue in one call, which lets it move them as a group.
void TMainForm::MoveSelectedJobs(bool toTop) {
  FQueue->Move(SelectedJobIds(QueueList), toTop);
  RefreshQueueView();
}

// Builds the queue menus afresh at each right click, so the enabled states match the selection at
// that moment.
void TMainForm::CreateQueueMenus() {
  // The actions live in the menus only: their keys belong to the lists' own rules.
  auto add = [this](QMenu& menu, const QString& text, const std::function<void()>& handler,
                    bool enabled) {
    // The popup owns this action, so it goes away with the menu. The handler is captured by value
    // because add's parameter is gone by the time the action is triggered.
    QAction* action = menu.addAction(text);
    action->setEnabled(enabled);
    connect(action, &QAction::triggered, this, [this, handler] { RunHandler(handler); });
  };
  QueueList->setContextMenuPolicy(Qt::CustomContextMenu);
  // add is a local of the enclosing function and is therefore copied into the lambda, which runs
  // long after that function has returned.
  connect(QueueList, &QWidget::customContextMenuRequested, this, [this, add](const QPoint& at) {
    const bool selected = !SelectedJobIds(QueueList).empty();
    QMenu menu(this);
    add(
        menu, "&Stop", [this] { StopSelectedJobs(); }, selected);
    add(
        menu, "&Remove", [this] { RemoveSelectedWaiting(); }, selected);
    menu.addSeparator();
    add(
        menu, "Move to &Top", [this] { MoveSelectedJobs(true); }, selected);
    add(
        menu, "Move to &Bottom", [this] { MoveSelectedJobs(false); }, selected);
    menu.exec(QueueList->viewport()->mapToGlobal(at));
  });
  FinishedList->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(FinishedList, &QWidget::customContextMenuRequested, this, [this, add](const QPoint& at) {
    QMenu menu(this);
    add(
        menu, "&Retry", [this] { RetryFinished(); }, !SelectedJobIds(FinishedList).empty());
    // Clear concerns the whole list, so it needs rows but no selection; Retry needs selected jobs.
    add(
        menu, "&Clear", [this] { ClearFinished(); }, FinishedModel->rowCount() > 0);
    menu.exec(FinishedList->viewport()->mapToGlobal(at));
  });
}

// Gives the one selected plain file, or nothing when the window is disabled, the connection is
// closed, or the selection is a folder, several entries or none.
std::optional<TFileItem> TMainForm::FileToOpen() const {
  if (!isEnabled() || !FFTPClient->Connected())
    return std::nullopt;
  const std::vector<TFileItem> selected = SelectedServerItems();
  if (selected.size() != 1 || selected.front().Kind != TFileKind::File)
    return std::nullopt;
  return selected.front();
}

// Only queues the download. The file is opened later, when OpenDownloaded is called with the job's
// id; the returned pair is not needed here.
void TMainForm::OpenSelected1Click() {
  if (const std::optional<TFileItem> file = FileToOpen())
    QueueForOpening(*file);
}

// Downloads the file into a folder of its own and returns the job's id with the local path. The
// temporary folder is made on first use and shared by later calls.
std::pair<uint64_t, QString> TMainForm::QueueForOpening(const TFileItem& file) {
  if (!FOpenDir) {
    // Readable by the user alone; removed with everything in it at exit.
    FOpenDir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/quillfen-open-XXXXXX");
    if (!FOpenDir->isValid())
      throw Exception("No private folder could be made for the files to open");
  }
  // A folder per file, so that the name stays the server's.
  const QString folder = FOpenDir->filePath(QString::number(++FOpenedCount));
  // The counter rises with each file, so two files both called "readme" land in folders 1 and 2
  // and do not overwrite each other.
  if (!QDir().mkpath(folder))
    throw Exception("No private folder could be made for the files to open");
  // The server's name is first adapted for local use, then shortened to the name length allowed in
  // that folder. The limit is therefore asked for the folder that will hold the file.
  const QString local =
      folder + "/" +
      FromBytes(ShortenFileName(SafeLocalName(file.Name),
                                MaxNameLength(QFile::encodeName(folder).toStdString())));
  const uint64_t job = QueueDownloadAs(file, local);
  // Ties the job to its file; without this entry OpenDownloaded would ignore the finished
  // download.
  FOpening[job] = local;
  return {job, local};
}

// Takes the end of any job and ignores those not started by QueueForOpening. The path is copied
// before the entry is erased, since erasing invalidates the iterator. Erasing comes before the
// steps that can throw, so a second call for the same job does nothing.
void TMainForm::OpenDownloaded(uint64_t job, bool completed) {
  auto found = FOpening.find(job);
  if (found == FOpening.end())
    return;
  const QString path = found->second;
  FOpening.erase(found);
  if (!completed || RunsAsProgram(path))
    ForgetEdited(path);
  // A failed job ends here, with its entry already removed and nothing opened.
  if (!completed)
    return;
  if (RunsAsProgram(path)) {
    // Never started from here: kept where downloads go, and said so.
    const std::string proposed =
        QFile::encodeName(DefaultLocalName(ToBytes(QFileInfo(path).fileName()))).toStdString();
    // The lookup picks a name that is not yet taken in the downloads folder, within that folder's
    // name length. Names pass through encodeName and decodeName because the helpers work on bytes
    // and Qt on its own strings.
    const QString kept =
        QFile::decodeName(FreeFileName(
                              proposed,
                              [](const std::string& name) {
                                return QFileInfo::exists(QFile::decodeName(name.c_str()));
                              },
                              MaxNameLength(ExtractFileDir(proposed)))
                              .c_str());
    // QFile::copy refuses to overwrite, so a file that appeared under this name since the lookup
    // leads to the exception and is left intact.
    if (!QFile::copy(path, kept))
      throw Exception("'" + ToBytes(QFileInfo(path).fileName()) +
                      "' could not be saved in the downloads folder");
    MessageLog->Append("client", TLogKind::Event,
                       "Not opened (it could run as a program): " + ToBytes(kept));
    ShowInformation(this, "'" + QFileInfo(path).fileName() +
                              "' was not opened, since it could run as a program. It was saved "
                              "as '" +
                              kept + "'.");
    return;
  }
  MessageLog->Append("client", TLogKind::Event, "Opening " + ToBytes(path));
  // Without the desktop's services (a bare session) the freedesktop opener stands in.
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(path)) &&
      !QProcess::startDetached("xdg-open", {path}))
    throw Exception("No application could be started to open '" +
                    ToBytes(QFileInfo(path).fileName()) + "'");
  // Reached only after one of the two openers accepted the file; a failure to start both throws
  // before the file is watched.
  WatchEdited(path);
}
