/*
 * Builds the main window and routes what the user does in it. The constructor creates the parts in
 * a fixed order; FormCreate then restores the stored state, shows the window and opens a shortcut
 * or fetches the server list. Menu items, shortcuts and list events run inside RunHandler, which
 * turns exceptions into log lines, status texts and boxes. During an exchange the window is
 * disabled: SocketIdle keeps it repainting, TCancelKey passes Escape to CancelExchange, and
 * closing is refused. FormClose saves the state and shuts the queue and the connection down.
 */
#include "ui/Main.h"

#include "doc/WindowPlacement.h"
#include "net/BaseSocket.h"
#include "net/ErrorReport.h"
#include "net/FTPSocket.h"
#include "net/ServerHints.h"
#include "net/SocketIdle.h"
#include "net/TextTokens.h"
#include "platform/Exception.h"
#include "platform/IniFile.h"
#include "platform/TickCount.h"
#include "queue/TransferQueue.h"
#include "ui/ElidedLabel.h"
#include "ui/FileListModel.h"
#include "ui/GenAbout.h"
#include "ui/MessageBoxes.h"
#include "ui/MessageLog.h"
#include "ui/NavigationSelect.h"
#include "ui/Options.h"
#include "ui/Product.h"
#include "ui/QueueTexts.h"
#include "ui/QueueWindow.h"
#include "ui/ShareSplitter.h"
#include "ui/StatusBarLook.h"
#include "ui/Strings.h"
#include "ui/Version.h"
#include "ui/WindowLayout.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace {

void SetupListView(QTreeView* view) {
  view->setRootIsDecorated(false);
  // Lets the view measure one row and use that height for the rest, so the rows must not differ in
  // height.
  view->setUniformRowHeights(true);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setAllColumnsShowFocus(true);
  view->header()->setSectionsMovable(false);
  view->header()->setSectionsClickable(true);
  QFont font("Courier New", 8);
  // Where the named face is missing, the hint asks for one of the same typewriter kind.
  font.setStyleHint(QFont::TypeWriter);
  view->setFont(font);
  new TNavigationSelect(view);
}

QTreeWidget* CreateListView(QWidget* parent, const QStringList& columns) {
  auto* view = new QTreeWidget(parent);
  view->setColumnCount(static_cast<int>(columns.size()));
  view->setHeaderLabels(columns);
  SetupListView(view);
  return view;
}

// A pane of a caption header over a list view.
QWidget* CreatePane(QLabel* header, QWidget* view) {
  // The pane starts without a parent and gets one when it is added to a splitter. The header and
  // the view become its children, so they are deleted with it.
  auto* pane = new QWidget;
  auto* layout = new QVBoxLayout(pane);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  header->setParent(pane);
  header->setFixedHeight(17);
  header->setContentsMargins(3, 0, 3, 0);
  header->setFrameShape(QFrame::Panel);
  header->setFrameShadow(QFrame::Raised);
  // Explicit roles: the window's dark background would otherwise give the
  // captions a light, contrasting text colour.
  header->setAutoFillBackground(true);
  header->setBackgroundRole(QPalette::Button);
  header->setForegroundRole(QPalette::ButtonText);
  layout->addWidget(header);
  layout->addWidget(view);
  return pane;
}

QWidget* CreatePane(const QString& caption, QWidget* view) {
  return CreatePane(new QLabel(caption), view);
}

TShareSplitter* CreateSplitter(Qt::Orientation orientation, int firstMinimum) {
  auto* splitter = new TShareSplitter(orientation, firstMinimum);
  splitter->setHandleWidth(3);
  splitter->setStyleSheet("QSplitter::handle { background: black; }");
  // Dragging a handle can make a pane small but cannot fold it away to nothing.
  splitter->setChildrenCollapsible(false);
  return splitter;
}

// "Name" fills, "Size" is right-aligned and 80 pixels wide (the user may
// widen it).
void SetupNameSizeColumns(QTreeView* view) {
  // Off first, because a stretched last column would ignore the width set for it. Column 0 takes
  // what the others leave.
  view->header()->setStretchLastSection(false);
  view->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  view->header()->setSectionResizeMode(1, QHeaderView::Interactive);
  view->header()->resizeSection(1, 80);
  // Only a QTreeWidget has a header item. For a plain QTreeView, such as the file list, the cast
  // gives null and the alignment is left alone.
  if (auto* widget = qobject_cast<QTreeWidget*>(view))
    widget->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
}

// Escape while the window is busy cancels its exchange; the disabled window
// itself never sees the key.
class TCancelKey : public QObject {
public:
  // A filter on the application sees events before they are delivered to any widget. As a child of
  // the form it is deleted with it, which also removes the filter.
  explicit TCancelKey(TMainForm& form) : QObject(&form), FForm(form) {
    qApp->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The type is tested first, as the cast to QKeyEvent is valid only for key events. With the
    // window enabled or a modal box open, Escape keeps its usual meaning.
    if (event->type() != QEvent::KeyPress || FForm.isEnabled() ||
        QApplication::activeModalWidget() ||
        static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape)
      return QObject::eventFilter(watched, event);
    // The application's filter also gets events sent to objects that are not widgets and to other
    // windows; those pass through untouched.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != &FForm)
      return QObject::eventFilter(watched, event);
    FForm.CancelExchange();
    return true;
  }

private:
  TMainForm& FForm;
};

// How often the waits of an exchange let the window repaint.
constexpr uint32_t IdleRepaintMs = 50;

} // namespace

TMainForm::TMainForm(TIniFile& settings, TAppPaths paths, QStringList arguments, QWidget* parent)
    : QMainWindow(parent), FSettings(settings), FPaths(std::move(paths)),
      FArguments(std::move(arguments)), TrackerClient(std::make_unique<TBaseSocket>()),
      FFTPClient(std::make_unique<TFTPSocket>()) {
  FFTPClient->ResponseTimeout = FTimeouts.Response;
  // What a server refused while browsing is not asked again by the queue's connections.
  FFTPClient->Hints = &ProcessServerHints();
  FFTPClient->Login.Port = 21;
  TrackerClient->LogTag = "tracker";
  FFTPClient->LogTag = "browse";
  // Must precede the steps below: RunHandler writes to the message log and the status panel, and
  // CreateMessageLog sets both the log pane made here and the menu item made in CreateMenus.
  CreateComponents();
  // Known before start-up, so that a list fetched before it follows the setting too.
  FOptions.CheckServers = ReadOptions(FSettings).CheckServers;
  CreateMenus();
  CreateServerCommands();
  CreateBrowsing();
  CreateSecurity();
  CreateQueue();
  CreateMessageLog();
  // The callback holds this window's pointer, so the destructor takes it back before anything
  // else.
  SetSocketIdle([this] { return SocketIdle(); });
  new TCancelKey(*this);
  CreateLayout();
  CreateToolBar();
  // Last: the recent-files block goes after the File menu's own items.
  CreateDocument();
}

TMainForm::~TMainForm() {
  SetSocketIdle(nullptr);
  // Unless closing has done so: no worker may outlive the window's bridge.
  StopQueue();
}

bool TMainForm::SocketIdle() {
  // Outside an exchange the window answers its own events; processing them
  // here could start a second operation on a socket that is waiting.
  if (isEnabled())
    return true;
  // The waits may call this far more often than the window needs. After a repaint at tick 1000,
  // calls before about 1050 leave the event loop alone.
  uint32_t now = GetTickCount();
  if (TicksPassed(now, FNextIdle)) {
    FNextIdle = now + IdleRepaintMs;
    // Input reaches only the disabled window, which refuses it (Escape is
    // taken on the way).
    QCoreApplication::processEvents();
  }
  // Read after the events have run, so a cancel requested during them already shows in this call's
  // result.
  return !FCancelRequested;
}

void TMainForm::CreateComponents() {
  // Two thirds of the screen it opens on (the pointer's), at least the
  // designed 544 by 422; a stored placement replaces them at start-up.
  QScreen* shown = QGuiApplication::screenAt(QCursor::pos());
  // No screen is found when the pointer lies outside them all. The window's own screen is tried
  // next, and fixed bounds are the last resort.
  if (!shown)
    shown = screen();
  if (shown)
    setGeometry(TWindowLayout::FirstRunBounds(shown->availableGeometry(), {544, 422}));
  else
    setGeometry(191, 142, 544, 422);
  setBackgroundRole(QPalette::Dark);

  FilesList = new QTreeView(this);
  FilesModel = new TFileListModel(
      [this](const TFileItem& a, const TFileItem& b) { return FilesListCompare(a, b); }, this);
  FilesList->setModel(FilesModel);
  SetupListView(FilesList);
  // Overrides the single selection that SetupListView has just set, so it has to come after that
  // call.
  FilesList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  SetupNameSizeColumns(FilesList);
  // "Modified" as wide as a whole time ("2027-01-02 17:45") and the cell's margins.
  FilesList->header()->setSectionResizeMode(ModifiedColumn, QHeaderView::Interactive);
  FilesList->header()->resizeSection(
      ModifiedColumn, FilesList->fontMetrics().horizontalAdvance("0000-00-00 00:00") + 20);
  FilesList->setDragEnabled(true);
  QueueList = new QTreeView(this);
  FinishedList = new QTreeView(this);
  for (QTreeView* view : {QueueList, FinishedList})
    SetupListView(view);
  TrackerView = CreateListView(
      this, {"Server Name", "Address", "Type", "KBS", "Description", "Status", "TLS"});
  QHeaderView* trackerHeader = TrackerView->header();
  // Lowered before the widths are set: Qt raises a smaller width to the minimum, and the address
  // column is to be only 4 pixels wide.
  trackerHeader->setMinimumSectionSize(4);
  // A zero means the width is not set here: column 4, the description, is stretched below.
  const int widths[] = {160, 4, 80, 80, 0, 100, 40};
  for (int column = 0; column < 7; ++column) {
    if (widths[column] > 0)
      trackerHeader->resizeSection(column, widths[column]);
    if (column > 0 && column != 4)
      TrackerView->headerItem()->setTextAlignment(column, Qt::AlignCenter);
  }
  // The description takes the width the other columns leave.
  trackerHeader->setStretchLastSection(false);
  trackerHeader->setSectionResizeMode(4, QHeaderView::Stretch);
  connect(trackerHeader, &QHeaderView::sectionClicked, this,
          [this](int column) { RunHandler([&] { TrackerViewColumnClick(column); }); });
  connect(TrackerView, &QTreeWidget::itemDoubleClicked, this,
          [this] { RunHandler([&] { TrackerViewDblClick(); }); });
  // Lets the form's eventFilter see the key presses of the server list, where Enter acts like a
  // double click.
  TrackerView->installEventFilter(this);

  // Growing, the band and the tracker share the room as the user left them;
  // the band keeps at least its designed 209 pixels.
  FBandSplitter = CreateSplitter(Qt::Horizontal, 0);
  FFilesCaption = new TElidedLabel(FilesListCaption());
  FBandSplitter->addWidget(CreatePane(FFilesCaption, FilesList));
  QSplitter* queues = CreateSplitter(Qt::Vertical, 0);
  queues->addWidget(CreatePane("Transfer Queue:", QueueList));
  queues->addWidget(CreatePane("Finished", CreateFinishedBox()));
  FBandSplitter->addWidget(queues);
  // 297 of 544 is a share of about 0.55 for the files pane; the main splitter's 209 of 399 is
  // about 0.52.
  FBandSplitter->SetShare(297.0 / 544);
  FMainSplitter = CreateSplitter(Qt::Vertical, 209);
  FBandSplitter->setMinimumHeight(209);
  FMainSplitter->addWidget(FBandSplitter);
  FMainSplitter->addWidget(CreatePane("Servers Tracker:", TrackerView));
  MessageLog = new TMessageLog(this);
  FMessageLogPane = CreatePane("Message Log:", MessageLog);
  FMessageLogPane->hide();
  FMainSplitter->addWidget(FMessageLogPane);
  FMainSplitter->SetShare(209.0 / (209 + 190));
  // Pane 2 is the message log, the third one added. It stays hidden until CreateMessageLog has
  // read the setting.
  FMainSplitter->SetPaneSize(2, 120);
  setCentralWidget(FMainSplitter);

  FStatusPanel = new QLabel(this);
  KeepEnabledLook(FStatusPanel);
  statusBar()->addWidget(FStatusPanel, 1);
  TransferProgress = new QProgressBar(this);
  TransferProgress->setRange(0, 100);
  TransferProgress->setMaximumWidth(160);
  TransferProgress->setMaximumHeight(14);
  KeepEnabledLook(TransferProgress);
  TransferProgress->hide();
  statusBar()->addPermanentWidget(TransferProgress);
  statusBar()->setSizeGripEnabled(true);
  MakeStatusBarReadable(statusBar());
}

QAction* TMainForm::AddMenuItem(QMenu* menu, const QString& caption, const QKeySequence& shortcut,
                                void (TMainForm::*handler)()) {
  QString text = caption;
  // A menu shows the text after a tab in its shortcut column. The action itself is given no
  // shortcut, so the key cannot reach it past TriggerShortcut.
  if (!shortcut.isEmpty())
    text += '\t' + shortcut.toString(QKeySequence::NativeText);
  QAction* action = menu->addAction(text);
  // With a null handler, as for Stop Selected Transfer, the item is created but nothing is
  // connected to it here.
  if (handler)
    connect(action, &QAction::triggered, this,
            [this, handler] { RunHandler([&] { (this->*handler)(); }); });
  if (!shortcut.isEmpty()) {
    // Shortcuts go through TriggerShortcut so the menu's enabling rules are
    // evaluated first, as when the menu opens.
    auto* key = new QShortcut(shortcut, this);
    connect(key, &QShortcut::activated, this, [this, action] { TriggerShortcut(action); });
  }
  return action;
}

void TMainForm::CreateMenus() {
  File1 = menuBar()->addMenu("&File");
  SaveItem1 =
      AddMenuItem(File1, "&Create Shortcut...", QKeySequence("Ctrl+S"), &TMainForm::SaveItem1Click);
  OpenShortcut1 = AddMenuItem(File1, "&Open Shortcut...", QKeySequence("Ctrl+O"),
                              &TMainForm::OpenShortcut1Click);
  File1->addSeparator();
  ConnectItem2 =
      AddMenuItem(File1, "Connect to &Selected Server...", {}, &TMainForm::ConnectToSelected);
  ConnectTo1 = AddMenuItem(File1, "Connect to &Unlisted Server...", QKeySequence("Ctrl+U"),
                           &TMainForm::ConnectToUnlisted);
  DisconnectItem1 =
      AddMenuItem(File1, "&Disconnect from Server", QKeySequence("Ctrl+D"), &TMainForm::Disconnect);
  SiteManager1 =
      AddMenuItem(File1, "Site &Manager...", QKeySequence("Ctrl+M"), &TMainForm::SiteManager1Click);
  RecentServers1 = File1->addMenu("Recent Ser&vers");
  File1->addSeparator();
  Properties1 = AddMenuItem(File1, "Op&tions...", QKeySequence("F2"), &TMainForm::Properties1Click);
  File1->addSeparator();
  Exit1 = AddMenuItem(File1, "E&xit", {}, &TMainForm::Exit1Click);

  Edit1 = menuBar()->addMenu("&Edit");
  Copy1 =
      AddMenuItem(Edit1, "&Copy URL to Clipboard", QKeySequence("Ctrl+C"), &TMainForm::Copy1Click);
  Paste1 = AddMenuItem(Edit1, "Paste URL from Cli&pboard", QKeySequence("Ctrl+V"),
                       &TMainForm::Paste1Click);

  Tools1 = menuBar()->addMenu("&Tools");
  RefreshItem1 = AddMenuItem(Tools1, "&Refresh List of Servers", QKeySequence("Ctrl+F5"),
                             &TMainForm::RefreshItem1Click);
  RefreshItem2 = AddMenuItem(Tools1, "&Refresh List of Files", QKeySequence("F5"),
                             &TMainForm::RefreshFileList);
  Tools1->addSeparator();
  DownloadItem1 =
      AddMenuItem(Tools1, "&Download File", QKeySequence("F6"), &TMainForm::DownloadSelection);
  UploadItem1 =
      AddMenuItem(Tools1, "&Upload File...", QKeySequence("F7"), &TMainForm::ChooseUpload);
  UploadFolder1 = AddMenuItem(Tools1, "Upload &Folder...", QKeySequence("Shift+F7"),
                              &TMainForm::ChooseUploadFolder);
  Tools1->addSeparator();
  // The Delete key itself belongs to the queue list.
  StopSelected1 = AddMenuItem(Tools1, "Stop &Selected Transfer\tDel", {}, nullptr);
  StopCurrentTransfer1 = AddMenuItem(Tools1, "Stop &Current Transfer", QKeySequence("F9"),
                                     &TMainForm::StopCurrentTransfer1Click);
  StopAllTransfers1 = AddMenuItem(Tools1, "Stop &All Transfers", QKeySequence("Ctrl+F9"),
                                  &TMainForm::StopAllTransfers1Click);
  StartQueue1 =
      AddMenuItem(Tools1, "Start &Queue", QKeySequence("F8"), &TMainForm::StartQueue1Click);
  Tools1->addSeparator();
  ShowMessageLog1 = AddMenuItem(Tools1, "Show &Message Log", QKeySequence("Ctrl+L"),
                                &TMainForm::ShowMessageLog1Click);
  ShowMessageLog1->setCheckable(true);

  Help1 = menuBar()->addMenu("&Help");
  QuillfenHomePage1 =
      AddMenuItem(Help1, "&Quillfen Home Page", {}, &TMainForm::QuillfenHomePage1Click);
  Help1->addSeparator();
  TellAFriendAboutQuillfen1 = AddMenuItem(Help1, "&Tell A Friend About Quillfen!", {},
                                          &TMainForm::TellAFriendAboutQuillfen1Click);
  Help1->addSeparator();
  About1 = AddMenuItem(Help1, "&About Quillfen Client...", {}, &TMainForm::About1Click);

  // The signal comes before the menu appears, so the enabled states are worked out afresh at each
  // opening. TriggerShortcut calls the same functions for a key press.
  connect(File1, &QMenu::aboutToShow, this, [this] { RunHandler([&] { File1Click(); }); });
  connect(Edit1, &QMenu::aboutToShow, this, [this] { RunHandler([&] { Edit1Click(); }); });
  connect(Tools1, &QMenu::aboutToShow, this, [this] { RunHandler([&] { Tools1Click(); }); });
}

// Compares only the part before the tab, so "&Refresh List of Files" finds the item whose text
// goes on with F5. The ampersand has to be in the caption asked for. The first match wins, and
// null means there is none.
QAction* TMainForm::MenuAction(const QString& caption) const {
  for (QMenu* menu : {File1, Edit1, Tools1, Server1, Help1})
    for (QAction* action : menu->actions())
      if (action->text().section('\t', 0, 0) == caption)
        return action;
  return nullptr;
}

void TMainForm::TriggerShortcut(QAction* action) {
  // A key pressed during an exchange must not start a second operation.
  if (!isEnabled())
    return;
  // An action made by a menu's addAction(text) has that menu as its parent, which tells whose
  // enabling rules apply.
  QObject* menu = action->parent();
  RunHandler([&] {
    if (menu == File1)
      File1Click();
    else if (menu == Edit1)
      Edit1Click();
    else if (menu == Tools1)
      Tools1Click();
    else if (menu == Server1)
      Server1Click();
  });
  // Tested only after the rules have run; the state left from the last time the menu opened may be
  // out of date.
  if (action->isEnabled())
    action->trigger();
}

// Qt does not support exceptions thrown through its event dispatch, so handlers are run through
// here. Nothing is rethrown: the caller carries on after a failure and is not told of it. An
// exception that matches none of the clauses still passes through.
void TMainForm::RunHandler(const std::function<void()>& handler) {
  // The clause for std::exception stands last, as it would also catch any type derived from it.
  try {
    handler();
  } catch (const TCancelled&) {
    // The user asked for it: said where the busy texts go, not in a box.
    MessageLog->Append("client", TLogKind::Event, "Cancelled");
    ShowStatus("Cancelled");
  } catch (const TNamedError& error) {
    // One log line: the box's two lines side by side.
    MessageLog->Append("client", TLogKind::Error, error.Message() + " (" + error.Detail() + ")");
    ShowErrorBox(this, QString::fromLocal8Bit(error.Message()),
                 QString::fromLocal8Bit(error.Detail()));
  } catch (const std::exception& error) {
    MessageLog->Append("client", TLogKind::Error, error.what());
    ShowErrorBox(this, QString::fromLocal8Bit(error.what()));
  }
}

void TMainForm::SetCaptionTitle(const QString& text) {
  FCaptionTitle = text;
  UpdateCaption();
}

void TMainForm::SetCaptionStatus(const QString& text) {
  FCaptionStatus = text;
  UpdateCaption();
}

void TMainForm::UpdateCaption() {
  // At start-up this gives "Quillfen Client - (not connected)". Each setter changes its own half
  // and keeps the other.
  setWindowTitle(FCaptionTitle + " - " + FCaptionStatus);
}

void TMainForm::ShowStatus(const QString& text) {
  FStatusPanel->setText(text);
  // Shows the text at once, even in the middle of a long operation. Other pending events run here
  // too, so a caller's state must be consistent before the call.
  QCoreApplication::processEvents();
}

QString TMainForm::StatusText() const {
  return FStatusPanel->text();
}

QString TMainForm::StoredTracker() {
  // Read from the settings and not from FOptions, whose address FormCreate empties until a list
  // has come.
  return ReadOptions(FSettings).TrackerAddress;
}

void TMainForm::FormCreate() {
  FFilesSortColumn = 0;
  FFilesSortAscending = true;
  FTrackerSortColumn = 0;
  FTrackerSortAscending = true;
  SetCaptionTitle("Quillfen Client");
  // Placement and layout are restored before show(), so the window first appears where the user
  // left it.
  LoadWindowPlacement(*this, FSettings);
  RestoreLayout();
  SetCaptionStatus("(not connected)");
  // A download folder that cannot be created shows up when a download fails.
  QDir().mkpath(FPaths.DownloadsDir);
  FOptions = ReadOptions(FSettings);
  LoadSites();
  // The tracker counts as shown once its list has come.
  const QString tracker = FOptions.TrackerAddress;
  FOptions.TrackerAddress.clear();
  // The browsing connection has its own copy of this choice, so it must be set again whenever
  // FOptions changes; Properties1Click does the same.
  FFTPClient->Login.Passive = FOptions.Passive;
  ApplyTlsSettings();
  show();
  RestoreQueue();
  // A shortcut given on the command line takes the place of fetching the server list.
  if (OpenCommandLineShortcut())
    return;
  if (tracker.isEmpty())
    return;
  // A failed fetch ends in an error box, and the window stays open.
  RunHandler([&] { FetchServerListAt(tracker); });
}

void TMainForm::SetTimeouts(const TTimeouts& timeouts) {
  FTimeouts = timeouts;
  // The client keeps its own copy of the response time-out; changing FTimeouts alone would not
  // reach it.
  FFTPClient->ResponseTimeout = timeouts.Response;
}

void TMainForm::ToggleSort(int& sortColumn, bool& ascending, int column) {
  // Starting from column 0 ascending, a click on column 0 turns the order to descending; a click
  // on column 2 then sorts by column 2, ascending again.
  if (column == sortColumn) {
    ascending = !ascending;
  } else {
    sortColumn = column;
    ascending = true;
  }
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // An exchange in progress has the sockets in use below this very call;
  // closing waits until it has ended (each one is bounded by its time-outs).
  if (!isEnabled() || !FormCloseQuery()) {
    event->ignore();
    return;
  }
  // An error while shutting down is reported, but the window still closes.
  RunHandler([&] { FormClose(); });
  event->accept();
}

bool TMainForm::FormCloseQuery() {
  const int running = RunningTransfers();
  // Without running transfers there is no question. Otherwise the window closes only if the user
  // answers yes.
  return running == 0 || AskWarningYesNo(this, CloseQuestion(running));
}

void TMainForm::FormClose() {
  // A settings file that cannot be written must not keep the worker running.
  RunHandler([&] {
    SaveWindowPlacement(*this, FSettings);
    SaveLayout();
  });
  // Comes after the inner RunHandler, which has dealt with any failure to save, so the queue is
  // closed in either case.
  CloseQueue();
  CancelServerChecks();
  FFTPClient->Close();
  // Last, because an exception from here goes to the RunHandler in closeEvent; by then the queue,
  // the checks and the connection have been dealt with.
  WriteOptions(FSettings, FOptions);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == TrackerView && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Key_Return is the main key and Key_Enter the one on the keypad. Returning true keeps the
    // list from handling the press as well.
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      RunHandler([&] { TrackerViewDblClick(); });
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

namespace {
bool HasSelectedRow(const QTreeWidget* view) {
  return !view->selectedItems().isEmpty();
}
} // namespace

void TMainForm::File1Click() {
  bool trackerRow = HasSelectedRow(TrackerView);
  ConnectItem2->setEnabled(trackerRow);
  DisconnectItem1->setEnabled(FFTPClient->Connected());
  // A shortcut needs both a selected server and the address of the tracker whose list is shown.
  SaveItem1->setEnabled(trackerRow && !FOptions.TrackerAddress.isEmpty());
  FillRecentServers();
}

void TMainForm::Edit1Click() {
  Paste1->setEnabled(
      QApplication::clipboard()->text().trimmed().startsWith("ftp://", Qt::CaseSensitive));
  // What Copy would take depends on the focus: a row of the tracker, or a file while connected.
  // With the focus anywhere else there is nothing to copy.
  if (TrackerView->hasFocus())
    Copy1->setEnabled(HasSelectedRow(TrackerView));
  else if (FilesList->hasFocus())
    Copy1->setEnabled(FFTPClient->Connected() && SelectedFileItem());
  else
    Copy1->setEnabled(false);
}

void TMainForm::CreateMessageLog() {
  bool shown = FSettings.ReadInteger("Options", "ShowMessageLog", 0) != 0;
  // setChecked() does not send triggered(), so ShowMessageLog1Click does not run; the pane is set
  // by hand and the setting is not written back.
  ShowMessageLog1->setChecked(shown);
  FMessageLogPane->setVisible(shown);
}

void TMainForm::ShowMessageLog1Click() {
  // A checkable action changes its state before it sends triggered(), so this is already the new
  // choice.
  bool shown = ShowMessageLog1->isChecked();
  FMessageLogPane->setVisible(shown);
  if (shown)
    MessageLog->Flush();
  FSettings.WriteInteger("Options", "ShowMessageLog", shown ? 1 : 0);
}

void TMainForm::Tools1Click() {
  RefreshItem2->setEnabled(FFTPClient->Connected());
  DownloadItem1->setEnabled(FilesList->selectionModel()->hasSelection());
  UploadItem1->setEnabled(FFTPClient->Connected());
  UploadFolder1->setEnabled(FFTPClient->Connected());
  // A selection alone is not enough: the queue list must also have the focus, as it must for the
  // Delete key.
  StopSelected1->setEnabled(QueueList->hasFocus() && QueueList->selectionModel()->hasSelection());
  StartQueue1->setEnabled(QueueHeld());
}

void TMainForm::Exit1Click() {
  // Goes through closeEvent, so the menu item meets the same conditions as the window's close box.
  close();
}

void TMainForm::QuillfenHomePage1Click() {
  QDesktopServices::openUrl(QUrl(HomePageAddress));
}

void TMainForm::About1Click() {
  ShowAboutBox(ProductName, QString("(version %1)").arg(ProgramVersion), "For Quillfen Servers",
               CompanyName, this);
}

void TMainForm::Properties1Click() {
  // Changes FOptions in place. The steps below pass on whatever it holds once the call returns;
  // the settings file gets the options in FormClose.
  EditOptions(FOptions, this);
  // The browsing connection's next listing already follows the choice.
  FFTPClient->Login.Passive = FOptions.Passive;
  ApplyTlsSettings();
  ApplyQueueOptions();
}
