// Browsing: the window's own FTP connection, the listing in the file view,
// moving between directories, sorting and disconnecting.
#include "ui/Main.h"

#include "net/ErrorReport.h"
#include "net/FTPSocket.h"
#include "net/ListingParser.h"
#include "net/MlsdParser.h"
#include "net/ServerRefusal.h"
#include "net/SocketIdle.h"
#include "net/TextTokens.h"
#include "platform/FileUtils.h"
#include "platform/TickCount.h"
#include "queue/TransferQueue.h"
#include "ui/BusyScope.h"
#include "ui/ElidedLabel.h"
#include "ui/FileListModel.h"
#include "ui/Login.h"
#include "ui/Server.h"
#include "ui/Strings.h"

#include <QCoreApplication>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>

namespace {

// A streaming listing's rows wait for the flush clock, but no more than this
// many of them (or half the rows shown) at once.
constexpr std::size_t MinRowFlushBatch = 65536;

// How often an idle browsing connection is checked for a server that ended it.
constexpr int HangUpCheckMs = 500;

// Space and Enter open the selected entry (Ctrl+Space is the list's own
// toggle); Backspace and Alt+Up go to the parent folder.
class TFilesListKeys : public QObject {
public:
  TFilesListKeys(TMainForm& form) : QObject(&form), FForm(form) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress)
      return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    const bool open = (key->key() == Qt::Key_Space && !(modifiers & Qt::ControlModifier)) ||
                      ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                       modifiers == Qt::NoModifier);
    const bool up = (key->key() == Qt::Key_Backspace && modifiers == Qt::NoModifier) ||
                    (key->key() == Qt::Key_Up && modifiers == Qt::AltModifier);
    if (open)
      FForm.RunHandler([this] { FForm.OpenSelectedEntry(); });
    else if (up)
      FForm.RunHandler([this] { FForm.GoToParent(); });
    return open || up;
  }

private:
  TMainForm& FForm;
};

// Gives the focus back to the widget that held it before the window was
// disabled (disabling a window takes the focus from its children).
class TKeepFocus {
public:
  explicit TKeepFocus(QWidget& window) : FWidget(window.focusWidget()) {}
  ~TKeepFocus() {
    if (FWidget)
      FWidget->setFocus();
  }
  TKeepFocus(const TKeepFocus&) = delete;
  TKeepFocus& operator=(const TKeepFocus&) = delete;

private:
  QPointer<QWidget> FWidget;
};

// Makes a row of a fresh listing current and selected, so that Enter, Space
// and F6 act on the row that shows the focus.
void SelectListedRow(QTreeView& view, int row) {
  QModelIndex index = view.model()->index(row, 0);
  if (index.isValid())
    view.selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                      QItemSelectionModel::Rows);
}

} // namespace

void TMainForm::CreateBrowsing() {
  FFTPClient->OnClose = [this](TBaseSocket&) { FTPClientClose(); };
  FFTPClient->OnListItem = [this](TFTPSocket&, const std::string& item) {
    FTPClientListItem(item);
  };
  connect(FilesList->header(), &QHeaderView::sectionClicked, this,
          [this](int column) { RunHandler([&] { FilesListColumnClick(column); }); });
  // Queued: entering a directory deletes the row that was clicked.
  connect(
      FilesList, &QTreeView::doubleClicked, this,
      [this] { RunHandler([&] { OpenSelectedEntry(); }); }, Qt::QueuedConnection);
  FilesList->installEventFilter(new TFilesListKeys(*this));
  // A server that ends an idle session is shown at once, with its parting
  // words, not at the next click. Only while no exchange runs (the window
  // is disabled for each), so no reply of ours is taken from the connection.
  auto* hangUpCheck = new QTimer(this);
  connect(hangUpCheck, &QTimer::timeout, this, [this] {
    if (isEnabled() && FFTPClient->Connected())
      RunHandler([&] { FFTPClient->CheckHangUp(); });
  });
  hangUpCheck->start(HangUpCheckMs);
}

void TMainForm::SplitServerAddress(const QString& address, QString& host, int& port) {
  THostPort parsed = ParseHostPort(ToBytes(address), 21);
  host = FromBytes(parsed.Host);
  port = parsed.Port;
}

void TMainForm::ConnectToSelected() {
  QList<QTreeWidgetItem*> selected = TrackerView->selectedItems();
  if (selected.isEmpty())
    return;
  QString host;
  int port = 21;
  SplitServerAddress(selected.first()->text(1), host, port);
  // A server the last check found down is tried all the same: it may be up
  // again. The status bar says what the check saw.
  FConnectCheckNote = ConnectCheckNote(selected.first());
  struct TForgetNote {
    QString& Note;
    ~TForgetNote() { Note.clear(); }
  } forget{FConnectCheckNote};
  LoginAndConnect(host, port);
}

void TMainForm::ConnectToUnlisted() {
  QString address;
  if (!AskServerAddress(address, this, RecentServerAddresses()))
    return;
  QString host;
  int port = 21;
  SplitServerAddress(address, host, port);
  LoginAndConnect(host, port);
}

void TMainForm::LoginAndConnect(const QString& host, int port) {
  if (const TSite* site = FindSite(FSites, ToBytes(host), static_cast<uint32_t>(port))) {
    ConnectToSite(*site);
    return;
  }
  TLoginAnswer answer;
  answer.EMail = FOptions.EMail;
  LoginWithRetry(host, port, answer, nullptr, true);
}

bool TMainForm::ConnectToServer(const QString& host, int port, const QString& userName,
                                const QString& password, const TSite* site, QString* refused) {
  if (!isEnabled())
    return true;
  FFTPClient->Close();
  ClearFilesList();
  {
    TBusyScope busy(*this,
                    FConnectCheckNote.isEmpty()
                        ? QString("Connecting to server")
                        : QString("Connecting to server (last check: %1)").arg(FConnectCheckNote),
                    BackgroundCursor);
    busy.CloseOnCancel(*FFTPClient);
    FFTPClient->Login.Kind = LoginKindOf(ToBytes(userName));
    FFTPClient->Login.User = ToBytes(userName);
    FFTPClient->Login.Password = ToBytes(password);
    FFTPClient->Login.Host = ToBytes(host);
    FFTPClient->Login.Port = static_cast<uint32_t>(port);
    FFTPClient->Login.Passive = site ? site->Login.Passive : FOptions.Passive;
    FFTPClient->Login.Encryption = site ? site->Login.Encryption : FOptions.Encryption;
    FConnectedSite.reset();
    bool loginRefused = false;
    RunNaming(ServerName(), [&] {
      try {
        FFTPClient->Open();
      } catch (const TServerRefusal& refusal) {
        if (refused == nullptr || refusal.Code() != 530)
          throw;
        loginRefused = true;
        *refused = FromBytes("530 " + refusal.Reply());
      }
    });
    if (loginRefused) {
      FFTPClient->Close();
      return false;
    }
    if (site) {
      FConnectedSite = *site;
      FQueue->SetLoginCeiling(FFTPClient->Login, site->Transfers);
    }
    if (site && !site->RemoteFolder.empty())
      RunNaming(QuotedName(site->RemoteFolder), [&] { FFTPClient->ChangeDir(site->RemoteFolder); });
    ShowEncryptionStatus();
    ShowStatus("Retrieving list of files");
    ListFiles();
    SetCaptionStatus("(connected to " + FromBytes(FormatHostPort(ToBytes(host), port)) + ")");
  }
  SetAcceptFileDrops(true);
  FilesList->setFocus();
  return true;
}

std::string TMainForm::ServerName() const {
  return FormatHostPort(FFTPClient->Login.Host, static_cast<int>(FFTPClient->Login.Port));
}

void TMainForm::Disconnect() {
  FFTPClient->Close();
}

void TMainForm::FTPClientClose() {
  StopEditing();
  ShowEncryptionStatus();
  SetAcceptFileDrops(false);
  ClearFilesList();
  FCurrentDir.clear();
  FFilesCaption->SetCaption(FilesListCaption());
  SetCaptionStatus("(not connected)");
}

QString TMainForm::FilesListCaption() const {
  QString caption = "Current Server Directory Listing:";
  return FCurrentDir.isEmpty() ? caption : caption + " " + FCurrentDir;
}

void TMainForm::SetAcceptFileDrops(bool accept) {
  FAcceptFileDrops = accept;
  setAcceptDrops(accept);
}

void TMainForm::RefreshFileList() {
  if (!isEnabled() || !FFTPClient->Connected())
    return;
  TKeepFocus focus(*this);
  TBusyScope busy(*this, "Retrieving list of files", HourglassCursor);
  busy.CloseOnCancel(*FFTPClient);
  const TFileItem* selected = SelectedFileItem();
  const std::string kept = selected ? selected->Name : "";
  ClearFilesList();
  ListFiles();
  SelectListedRow(*FilesList, std::max(0, FilesModel->FindRow(kept)));
}

void TMainForm::OpenSelectedEntry() {
  // While an exchange holds the client's lock, neither path may ask the server.
  if (!isEnabled())
    return;
  std::vector<TFileItem> selected = SelectedFileItems();
  if (selected.size() > 1) {
    DownloadSelectedFiles(selected);
    return;
  }
  const TFileItem* current = SelectedFileItem();
  if (!current)
    return;
  // The row goes with the list; keep what it held.
  TFileItem entry = *current;
  if (entry.Kind != TFileKind::Directory) {
    QueueDownload(entry, DefaultLocalName(entry.Name));
    return;
  }
  EnterDirectory(entry.Name);
}

void TMainForm::DownloadSelection() {
  if (!isEnabled())
    return;
  std::vector<TFileItem> selected = SelectedServerItems();
  const bool folders = std::any_of(selected.begin(), selected.end(), [](const TFileItem& item) {
    return item.Kind == TFileKind::Directory;
  });
  // One file or several: as Enter takes them.
  if (!folders) {
    OpenSelectedEntry();
    return;
  }
  DownloadSelectedFiles(selected);
}

void TMainForm::GoToParent() {
  if (!isEnabled() || !FFTPClient->Connected() || FCurrentDir == "/")
    return;
  EnterDirectory("..");
}

void TMainForm::EnterDirectory(const std::string& name) {
  // Busy like a refresh, so nothing else reaches the client's lock while
  // the listing runs.
  TKeepFocus focus(*this);
  TBusyScope busy(*this, QString(), HourglassCursor);
  busy.CloseOnCancel(*FFTPClient);
  // Going up, the folder just left is where the keys go on.
  const std::string left =
      name == ".." ? ToBytes(FCurrentDir.section('/', -1, -1, QString::SectionSkipEmpty)) : "";
  RunNaming(QuotedName(name), [&] { FFTPClient->ChangeDir(name); });
  ClearFilesList();
  ListFiles();
  SelectListedRow(*FilesList, left.empty() ? 0 : std::max(0, FilesModel->FindRow(left)));
}

QString TMainForm::DefaultLocalName(const std::string& listedName) const {
  // A server's names may be longer than the local disk takes.
  const QString folder = FConnectedSite && !FConnectedSite->LocalFolder.empty()
                             ? FromBytes(FConnectedSite->LocalFolder)
                             : FPaths.DownloadsDir;
  const std::size_t fits = MaxNameLength(QFile::encodeName(folder).toStdString());
  return folder + "/" + FromBytes(ShortenFileName(SafeLocalName(listedName), fits));
}

const TFileItem* TMainForm::FileItemAt(int row) const {
  return FilesModel->Item(row);
}

const TFileItem* TMainForm::SelectedFileItem() const {
  const QItemSelectionModel* selection = FilesList->selectionModel();
  if (!selection->hasSelection())
    return nullptr;
  // Rows the filter hides are not acted on.
  QModelIndex current = selection->currentIndex();
  if (current.isValid() && selection->isRowSelected(current.row()) &&
      !FilesList->isRowHidden(current.row(), QModelIndex()))
    return FilesModel->Item(current.row());
  for (const QModelIndex& index : selection->selectedRows())
    if (!FilesList->isRowHidden(index.row(), QModelIndex()))
      return FilesModel->Item(index.row());
  return nullptr;
}

std::vector<TFileItem> TMainForm::SelectedFileItems() const {
  QModelIndexList rows = FilesList->selectionModel()->selectedRows();
  std::sort(rows.begin(), rows.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  std::vector<TFileItem> items;
  for (const QModelIndex& index : rows)
    if (const TFileItem* item = FilesModel->Item(index.row());
        item && !FilesList->isRowHidden(index.row(), QModelIndex()))
      items.push_back(*item);
  return items;
}

void TMainForm::ClearFilesList() {
  FPendingRows.clear();
  FilesModel->Clear();
}

void TMainForm::ListFiles() {
  // Asked before the listing: a server that ends the session after a
  // listing says so to the idle connection, not in reply to a question.
  std::string directory;
  RunNaming(ServerName(), [&] { directory = FFTPClient->GetCurrentDir(); });
  FCurrentDir = FromBytes(directory);
  FFilesCaption->SetCaption(FilesListCaption());
  FRowFlush = TRowFlushClock();
  try {
    RunNaming(QuotedName(directory), [&] { FFTPClient->List(); });
  } catch (...) {
    // The rows received before the failure stay.
    FlushPendingRows();
    throw;
  }
  FlushPendingRows();
  // Servers rarely list "..": without it the way back would be a new login.
  if (FCurrentDir != "/")
    FilesModel->EnsureWayUp();
}

void TMainForm::FTPClientListItem(const std::string& item) {
  TFileItem entry;
  if (!ParseListedLine(item, FFTPClient->ListedByMlsd(), entry))
    return;
  FPendingRows.push_back(std::move(entry));
  // A batch larger than a fraction of the rows shown is merged at once: the
  // batch and its sorting are the transient peak of a huge listing.
  const std::size_t batchLimit =
      std::max<std::size_t>(MinRowFlushBatch, static_cast<std::size_t>(FilesModel->rowCount()) / 2);
  if (!FRowFlush.Due() && FPendingRows.size() < batchLimit)
    return;
  FlushPendingRows();
  QCoreApplication::processEvents();
  // A listing that streams without waiting must stop at Escape too.
  if (FCancelRequested)
    throw TCancelled();
}

// The waiting rows are merged into the sorted view at once: linear in the
// rows shown, instead of a full sort for every row added.
void TMainForm::FlushPendingRows() {
  if (FPendingRows.empty())
    return;
  uint32_t started = GetTickCount();
  FilesModel->AddSorted(std::move(FPendingRows));
  FPendingRows.clear();
  FRowFlush.Shown(started);
}

void TMainForm::FilesListColumnClick(int column) {
  ToggleSort(FFilesSortColumn, FFilesSortAscending, std::clamp(column, 0, ModifiedColumn));
  FilesModel->Resort();
}

int TMainForm::FilesListCompare(const TFileItem& a, const TFileItem& b) const {
  return CompareFileItems(a, b, FFilesSortColumn, FFilesSortAscending);
}
