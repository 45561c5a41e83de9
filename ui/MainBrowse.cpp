// Browsing: the window's own FTP connection, the listing in the file view,
// moving between directories, sorting and disconnecting.
#include "ui/Main.h"

#include "net/FTPSocket.h"
#include "net/ListingParser.h"
#include "net/TextTokens.h"
#include "platform/FileUtils.h"
#include "platform/FormatSize.h"
#include "platform/TickCount.h"
#include "ui/BusyScope.h"
#include "ui/ImageList.h"
#include "ui/Login.h"
#include "ui/Server.h"
#include "ui/Strings.h"

#include <QCoreApplication>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>

namespace {

// Rows are painted at most this often while a listing streams in; a fill
// that itself takes long waits ten times its own cost, so repainting never
// dominates a huge listing.
constexpr uint32_t MinRowFlushMs = 40;
constexpr uint32_t RowFlushCostFactor = 10;

constexpr int FileRowType = QTreeWidgetItem::UserType + 1;

// How often an idle browsing connection is checked for a server that ended it.
constexpr int HangUpCheckMs = 500;

// A file view row owns its record; it sorts through the window's comparison,
// which already holds the direction.
class TFileRow : public QTreeWidgetItem {
public:
  TFileRow(const TMainForm& form, TFileItem item)
      : QTreeWidgetItem(FileRowType), Item(std::move(item)), FForm(form) {
    setText(0, FromBytes(Item.Name));
    setText(1, FromBytes(FormatSize(Item.Size)));
    setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    setIcon(0, Icon(Item.Kind == TFileKind::Directory ? ImageDirectory : ImageFile));
  }
  bool operator<(const QTreeWidgetItem& other) const override {
    return FForm.FilesListCompare(this, &other) < 0;
  }

  const TFileItem Item;

private:
  static const QIcon& Icon(TStateImage index) {
    static const QIcon directory = StateImage(ImageDirectory);
    static const QIcon file = StateImage(ImageFile);
    return index == ImageDirectory ? directory : file;
  }

  const TMainForm& FForm;
};

// Space opens the selected entry unless Ctrl is held.
class TFilesListKeys : public QObject {
public:
  TFilesListKeys(TMainForm& form) : QObject(&form), FForm(form) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress)
      return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Space || (key->modifiers() & Qt::ControlModifier))
      return false;
    FForm.RunHandler([this] { FForm.OpenSelectedEntry(); });
    return true;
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
      FilesList, &QTreeWidget::itemDoubleClicked, this,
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
  LoginAndConnect(host, port);
}

void TMainForm::ConnectToUnlisted() {
  QString address;
  if (!AskServerAddress(address, this))
    return;
  QString host;
  int port = 21;
  SplitServerAddress(address, host, port);
  LoginAndConnect(host, port);
}

void TMainForm::LoginAndConnect(const QString& host, int port) {
  QString userName, password;
  bool anonymous = true;
  if (!AskLogin(userName, password, FEMail, anonymous, this))
    return;
  if (anonymous) {
    userName = "anonymous";
    password = FEMail;
  }
  ConnectToServer(host, port, userName, password);
}

void TMainForm::ConnectToServer(const QString& host, int port, const QString& userName,
                                const QString& password) {
  if (!isEnabled())
    return;
  FFTPClient->Close();
  ClearFilesList();
  {
    TBusyScope busy(*this, "Connecting to server", BackgroundCursor);
    FFTPClient->UserName = ToBytes(userName);
    FFTPClient->UserPass = ToBytes(password);
    FFTPClient->RemoteAddr = ToBytes(host);
    FFTPClient->RemotePort = static_cast<uint32_t>(port);
    FFTPClient->Open();
    ShowStatus("Retrieving list of files");
    ListFiles();
    SetCaptionStatus("(connected to " + FromBytes(FormatHostPort(ToBytes(host), port)) + ")");
  }
  SetAcceptFileDrops(true);
  FilesList->setFocus();
}

void TMainForm::Disconnect() {
  FFTPClient->Close();
}

void TMainForm::FTPClientClose() {
  SetAcceptFileDrops(false);
  ClearFilesList();
  SetCaptionStatus("(not connected)");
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
  ClearFilesList();
  ListFiles();
}

void TMainForm::OpenSelectedEntry() {
  const TFileItem* selected = SelectedFileItem();
  // While an exchange holds the client's lock, neither path may ask the server.
  if (!selected || !isEnabled())
    return;
  // The row goes with the list; keep what it held.
  TFileItem entry = *selected;
  if (entry.Kind != TFileKind::Directory) {
    QueueDownload(entry, DefaultLocalName(entry.Name));
    return;
  }
  // Busy like a refresh, so nothing else reaches the client's lock while
  // the listing runs.
  TKeepFocus focus(*this);
  TBusyScope busy(*this, QString(), HourglassCursor);
  FFTPClient->ChangeDir(entry.Name);
  ClearFilesList();
  ListFiles();
}

QString TMainForm::DefaultLocalName(const std::string& listedName) const {
  // A server's names may be longer than the local disk takes.
  const std::size_t fits = MaxNameLength(QFile::encodeName(FPaths.DownloadsDir).toStdString());
  return FPaths.DownloadsDir + "/" + FromBytes(ShortenFileName(SafeLocalName(listedName), fits));
}

const TFileItem* TMainForm::FileItemOf(const QTreeWidgetItem* row) {
  if (!row || row->type() != FileRowType)
    return nullptr;
  return &static_cast<const TFileRow*>(row)->Item;
}

const TFileItem* TMainForm::SelectedFileItem() const {
  QList<QTreeWidgetItem*> selected = FilesList->selectedItems();
  return selected.isEmpty() ? nullptr : FileItemOf(selected.first());
}

void TMainForm::ClearFilesList() {
  FPendingRows.clear();
  FilesList->clear();
}

void TMainForm::ListFiles() {
  FNextRowFlush = GetTickCount() + MinRowFlushMs;
  try {
    FFTPClient->List();
  } catch (...) {
    // The rows received before the failure stay.
    FlushPendingRows();
    throw;
  }
  FlushPendingRows();
}

void TMainForm::FTPClientListItem(const std::string& item) {
  TFileItem entry;
  if (!ParseListingLine(item, entry))
    return;
  FPendingRows.push_back(std::move(entry));
  if (!TicksPassed(GetTickCount(), FNextRowFlush))
    return;
  FlushPendingRows();
  QCoreApplication::processEvents();
}

// Sorts the waiting rows and merges them into the sorted view: linear in
// the rows shown, instead of a full sort for every row added.
void TMainForm::FlushPendingRows() {
  if (FPendingRows.empty())
    return;
  uint32_t started = GetTickCount();
  auto less = [this](const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
    return FilesListCompare(a, b) < 0;
  };
  QList<QTreeWidgetItem*> added;
  added.reserve(static_cast<qsizetype>(FPendingRows.size()));
  for (TFileItem& entry : FPendingRows)
    added.append(new TFileRow(*this, std::move(entry)));
  FPendingRows.clear();
  std::stable_sort(added.begin(), added.end(), less);

  QTreeWidgetItem* root = FilesList->invisibleRootItem();
  if (root->childCount() == 0 || !less(added.first(), root->child(root->childCount() - 1))) {
    FilesList->addTopLevelItems(added);
  } else {
    QList<QTreeWidgetItem*> shown = root->takeChildren();
    QList<QTreeWidgetItem*> merged;
    merged.reserve(shown.size() + added.size());
    std::merge(shown.begin(), shown.end(), added.begin(), added.end(), std::back_inserter(merged),
               less);
    FilesList->addTopLevelItems(merged);
  }
  uint32_t spent = GetTickCount() - started;
  FNextRowFlush = GetTickCount() + std::max(MinRowFlushMs, RowFlushCostFactor * spent);
}

void TMainForm::FilesListColumnClick(int column) {
  ToggleSort(FFilesSortColumn, FFilesSortAscending, column == 1 ? 1 : 0);
  FilesList->sortItems(0, Qt::AscendingOrder);
}

int TMainForm::FilesListCompare(const QTreeWidgetItem* item1, const QTreeWidgetItem* item2) const {
  const TFileItem* a = FileItemOf(item1);
  const TFileItem* b = FileItemOf(item2);
  if (!a || !b)
    return 0;
  return CompareFileItems(*a, *b, FFilesSortColumn, FFilesSortAscending);
}
