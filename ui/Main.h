#pragma once

#include "net/FileItem.h"
#include "net/RecentServers.h"
#include "net/ServerCheck.h"
#include "net/SiteList.h"
#include "net/TlsSettings.h"
#include "ui/AppPaths.h"
#include "ui/EditedCopy.h"
#include "ui/Options.h"
#include "ui/RowFlushClock.h"

#include <QMainWindow>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QAction;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QFileSystemWatcher;
class QLabel;
class QLineEdit;
class QTemporaryDir;
class QMenu;
class QProgressBar;
class QPushButton;
class QSplitter;
class QStatusBar;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class QTimer;
class TBaseSocket;
class TDocument;
class TElidedLabel;
class TFileListModel;
class TFTPSocket;
class TIniFile;
class TMessageLog;
class TQueueListModel;
class TQueueWindowBridge;
class TShareSplitter;
class TToolBar;
class TTransferQueue;
class TTrustStore;
struct TQueueItem;
struct TQueueNotify;

// The one main window; its sources are split by concern:
// Main.cpp (window, menus, start and close), MainLayout.cpp (the arrangement
// kept across starts), MainToolBar.cpp, MainTracker.cpp, MainBrowse.cpp, MainUrl.cpp,
// MainQueue.cpp, MainShortcut.cpp, MainMail.cpp, MainSecurity.cpp, MainServer.cpp, MainEdit.cpp.
class TMainForm : public QMainWindow {
  Q_OBJECT

public:
  // The exchanges' time-outs in seconds; tests shorten them.
  struct TTimeouts {
    // One tracker read.
    int TrackerRead = 16;
    // A tracker list that neither ends nor closes.
    int TrackerList = 60;
    // A reply on the browsing connection.
    uint32_t Response = 16;
    // One check of a listed server, in milliseconds.
    int ServerCheckMs = 5000;
  };

  // --- Window, menus, start and close (Main.cpp) ---
  TMainForm(TIniFile& settings, TAppPaths paths, QStringList arguments, QWidget* parent = nullptr);
  ~TMainForm() override;

  // Start-up in the documented order; errors are shown, not raised.
  void FormCreate();

  void SetCaptionTitle(const QString& text);
  void SetCaptionStatus(const QString& text);
  void ShowStatus(const QString& text);
  QString StatusText() const;

  // Runs a handler under the error convention: an escaping error is shown in
  // the application's error box and the program goes on.
  void RunHandler(const std::function<void()>& handler);

  const TTimeouts& Timeouts() const { return FTimeouts; }
  void SetTimeouts(const TTimeouts& timeouts);

  // Read by tests and by the other concerns.
  QTreeView* FilesList = nullptr;
  TFileListModel* FilesModel = nullptr;
  TMessageLog* MessageLog = nullptr;
  QProgressBar* TransferProgress = nullptr;
  // Waiting and running jobs; done, failed and stopped ones in FinishedList.
  QTreeView* QueueList = nullptr;
  TQueueListModel* QueueModel = nullptr;
  QTreeView* FinishedList = nullptr;
  TQueueListModel* FinishedModel = nullptr;
  // Under FinishedList: failed and stopped rows queued again; every row removed.
  QPushButton* RetryButton = nullptr;
  QPushButton* ClearButton = nullptr;
  QTreeWidget* TrackerView = nullptr;
  QString TrackerAddress() const { return FOptions.TrackerAddress; }
  // "Options"/"Tracker", the product's own tracker when the key is missing.
  QString StoredTracker();
  QString EMail() const { return FOptions.EMail; }
  // "Options"/"Passive": passive data connections for browsing and transfers.
  bool PassiveMode() const { return FOptions.Passive; }
  QAction* MenuAction(const QString& caption) const;
  // Runs the opening handler of the item's menu, then the item if it is
  // enabled, as a shortcut key does.
  void TriggerShortcut(QAction* action);
  // Escape during an exchange: it ends with "Cancelled" at its next wait.
  void CancelExchange() { FCancelRequested = true; }
  // "Show &Message Log" (Tools, Ctrl+L); the state is kept in the settings file.
  void ShowMessageLog1Click();

  // --- Tracker (MainTracker.cpp) ---
  void FetchServerList(const QString& host, int port);
  void RefreshItem1Click();
  void TrackerViewColumnClick(int column);
  int TrackerViewCompare(QTreeWidgetItem* item1, QTreeWidgetItem* item2) const;
  void TrackerViewDblClick();
  // "Options"/"CheckServers": the listed servers are checked after each fetch.
  bool CheckServers() const { return FOptions.CheckServers; }
  // Checks of the last fetch not finished yet.
  std::size_t ServerChecksPending() const;

  // --- Browsing (MainBrowse.cpp) ---
  void ConnectToSelected();
  void ConnectToUnlisted();
  // With the login of the first site of that server, else through the Login box.
  void LoginAndConnect(const QString& host, int port);
  // False, with the server's words in `refused`, when the server refused the
  // login (530) and `refused` is given; a site's passive, encryption and
  // folders win over the Options.
  bool ConnectToServer(const QString& host, int port, const QString& userName,
                       const QString& password, const TSite* site = nullptr,
                       QString* refused = nullptr);
  void Disconnect();
  void RefreshFileList();
  // Enter, Space and double-click: a folder is opened, a file downloaded.
  void OpenSelectedEntry();
  // F6: the selected files and whole folders are downloaded.
  void DownloadSelection();
  // Backspace and Alt+Up: the parent of the folder shown.
  void GoToParent();
  void FilesListColumnClick(int column);
  int FilesListCompare(const TFileItem& item1, const TFileItem& item2) const;
  // The record of a FilesList row; null outside the rows.
  const TFileItem* FileItemAt(int row) const;
  // The current row's record when a row is selected (the single-row rules).
  const TFileItem* SelectedFileItem() const;
  // Every selected row's record, in list order.
  std::vector<TFileItem> SelectedFileItems() const;
  // The file list's header text, with the path shown.
  QString FilesListCaption() const;
  // The local name proposed for a download: the downloads folder, "/" and
  // the listed name made safe, so it never leaves that folder.
  QString DefaultLocalName(const std::string& listedName) const;
  // Files dropped from the shell are taken only while a connection opened by
  // ConnectToServer lasts.
  bool AcceptsFileDrops() const { return FAcceptFileDrops; }
  // Host before the first ":", port up to any further ":" (21 when missing
  // or not a port number).
  static void SplitServerAddress(const QString& address, QString& host, int& port);
  // The browsing connection's server as the user reads it ("[::1]:2121").
  std::string ServerName() const;
  // The browsing connection (port 21, the response time-out of Timeouts()).
  TFTPSocket& FTPClient() { return *FFTPClient; }

  // --- Sites, recent servers and remembered passwords (MainSites.cpp) ---
  void SiteManager1Click();
  // Its password from the keyring when remembered, else the Login box asks.
  void ConnectToSite(const TSite& site);
  const std::vector<TSite>& Sites() const { return FSites; }
  const std::vector<TRecentServer>& RecentServers() const { return FRecentServers; }
  QStringList RecentServerAddresses() const;
  // Beside the settings file.
  QString SitesFile() const;

  // --- Changing the server's files (MainServer.cpp) ---
  // "New Folder..." (Server menu): the name asked, MKD, the new row selected.
  void NewFolder1Click();
  // An editor over the selected row's name: Enter renames (RNFR, RNTO), Escape cancels.
  void RenameSelected();
  void RenameEntry(const std::string& from, const std::string& to);
  // The selected rows, folders with all they hold, after one confirmation.
  void DeleteSelected();
  // SITE CHMOD through the nine boxes; only for a row with a Unix mode.
  void PermissionsSelected();
  // The selected rows without the way up.
  std::vector<TFileItem> SelectedServerItems() const;
  // "Open" (Ctrl+Enter): the selected file downloaded through the queue into
  // a private folder removed at exit, then handed to the desktop's default
  // application; a program or a desktop entry is saved in the downloads
  // folder instead, and the user told where.
  void OpenSelected1Click();
  QAction* Open1 = nullptr;
  // "Edit" (Ctrl+E): opened as above, then the local copy is watched; each
  // save asks whether to upload it back over the server's copy (after a
  // check that the server's copy is still the one downloaded), to discard
  // it, or to keep watching. Watching ends at disconnect.
  void EditSelected1Click();
  QAction* EditFile1 = nullptr;
  // The local copies being watched.
  std::vector<QString> EditedFiles() const;
  // The queue's context menu: the selected jobs stopped, or moved before
  // or after every other waiting job.
  void StopSelectedJobs();
  void MoveSelectedJobs(bool toTop);
  // "Filter Files" (Ctrl+F): the field over the file list.
  void FocusFilter();
  // Rows the filter hides.
  int FilteredOutRows() const;
  QLineEdit* FilterEdit = nullptr;
  QMenu* Server1 = nullptr;
  QAction* NewFolder1 = nullptr;
  QAction* Rename1 = nullptr;
  QAction* Delete1 = nullptr;
  QAction* Permissions1 = nullptr;

  // --- Encryption and certificates (MainSecurity.cpp) ---
  // The status bar's permanent section: "Encrypted (TLS 1.3)" or "Not
  // encrypted" while connected, empty otherwise.
  QString EncryptionStatus() const;

  // --- URLs (MainUrl.cpp) ---
  void Copy1Click();
  void Paste1Click();
  void OpenURL(const QString& text);

  // --- Transfer queue (MainQueue.cpp) ---
  void QueueDownload(const TFileItem& fileItem, const QString& defaultLocalName);
  // Queues without asking; the free name is found when the transfer starts.
  // The job's id.
  uint64_t QueueDownloadAs(const TFileItem& fileItem, const QString& localName);
  // An upload of `localName` over `fileItem` in the folder shown, on this login.
  TQueueItem UploadItemOver(const TFileItem& fileItem, const QString& localName);
  // One batch of downloads into `folder`, under the files' own (safe)
  // names; a folder row's whole tree goes into a folder of its name there.
  void QueueDownloadsInto(const std::vector<TFileItem>& files, const QString& folder);
  // Several selected rows, or folders: one folder asked for, each file and
  // each folder's tree queued into it.
  void DownloadSelectedFiles(const std::vector<TFileItem>& files);
  void QueueNamedDownload(const QString& name);
  void QueueUpload(const QString& fileName);
  // One batch; an error stops at that file, the ones before it stay queued.
  // A folder's whole tree goes into a folder of its name in the one shown.
  void QueueUploads(const QStringList& fileNames);
  void ChooseUpload();
  void ChooseUploadFolder();
  void WMQueueNotify(const TQueueNotify& message);
  // F9: the selected running job, or the oldest running one.
  void StopCurrentTransfer1Click();
  // Ctrl+F9: every waiting job removed, every running one stopped.
  void StopAllTransfers1Click();
  // "Start &Queue": a queue restored at start-up waits for this.
  void StartQueue1Click();
  // Delete in the queue list: the selected waiting jobs go.
  void RemoveSelectedWaiting();
  // The Finished list's buttons.
  void RetryFinished();
  void ClearFinished();
  // Shows the engine's state now rather than at the clock's next tick.
  void RefreshQueueView();
  TTransferQueue& Queue() { return *FQueue; }
  // Jobs running, or waiting to run in a queue that is not held.
  bool Transferring() const;
  int RunningTransfers() const;
  // Restored jobs wait for "Start &Queue".
  bool QueueHeld() const;
  // "Options"/"Transfers": transfers at once, 1 to 10.
  int Transfers() const { return FOptions.Transfers; }
  // Where the queue is kept between runs: beside the settings file.
  QString QueueFileName() const;
  // Shell drops of local files, queued as uploads while browsing.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

  // --- Tell a friend (MainMail.cpp) ---
  void TellAFriend();
  void TellAFriendAboutQuillfen1Click();

  // --- Shortcuts (MainShortcut.cpp) ---
  // The name the save dialog proposes for a shortcut to `serverName`.
  static QString ShortcutFileName(const QString& serverName);
  void SaveItem1Click();
  void OpenShortcut1Click();
  void DocWrite(TDocument& sender, const QString& fileName);
  void DocRead(TDocument& sender, const QString& fileName);
  // The document manager of the shortcut files; its recent-files block ends File1.
  TDocument* Doc = nullptr;

private:
  friend class TBusyScope;

  // --- Window, menus, start and close (Main.cpp) ---
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void CreateComponents();
  void CreateMenus();
  QAction* AddMenuItem(QMenu* menu, const QString& caption, const QKeySequence& shortcut,
                       void (TMainForm::*handler)());
  void UpdateCaption();
  // A header click: the same column flips the direction, another starts ascending.
  static void ToggleSort(int& sortColumn, bool& ascending, int column);
  bool FormCloseQuery();
  void FormClose();
  void File1Click();
  void Edit1Click();
  void Tools1Click();
  void Exit1Click();
  void QuillfenHomePage1Click();
  void About1Click();
  void Properties1Click();
  // What the sockets of the window's thread do while they wait: repaint
  // during an exchange; false once Escape has cancelled it.
  bool SocketIdle();
  void CreateMessageLog();

  // --- Sites, recent servers and remembered passwords (MainSites.cpp) ---
  void LoadSites();
  void SaveSites();
  TSite CurrentServerSite() const;
  // Asks again after a refused login, the fields kept, until it logs in or
  // the user cancels; `ask` false tries `answer` first.
  void LoginWithRetry(const QString& host, int port, struct TLoginAnswer answer, const TSite* site,
                      bool ask);
  // The site's login into `login` (its password from the keyring, else
  // asked once); false when the user cancels.
  bool SiteLogin(const TSite& site, struct TFtpLogin& login);
  std::optional<std::string> SavedPassword(const std::string& key);
  void SavePassword(const std::string& key, const std::string& password);
  void ForgetSitePassword(const std::string& siteName, const std::string& key);
  void KeyringFailed(const class TKeyringUnavailable& error);
  void FillRecentServers();

  std::vector<TSite> FSites;
  std::vector<TRecentServer> FRecentServers;
  // No keyring answered this run: said once, passwords kept in memory only.
  bool FNoKeyring = false;
  std::map<std::string, std::string> FRunPasswords;
  // The site the browsing connection was opened for, if any: its download
  // folder, data-connection mode and encryption go to its queued jobs.
  std::optional<TSite> FConnectedSite;
  QAction* SiteManager1 = nullptr;
  QMenu* RecentServers1 = nullptr;

  TIniFile& FSettings;
  TAppPaths FPaths;
  QStringList FArguments;
  TTimeouts FTimeouts;
  QString FCaptionTitle;
  QString FCaptionStatus;
  // Read in FormCreate, written in FormClose.
  TOptions FOptions;
  QLabel* FStatusPanel = nullptr;
  QWidget* FMessageLogPane = nullptr;
  bool FCancelRequested = false;
  uint32_t FNextIdle = 0;

  QMenu* File1 = nullptr;
  QMenu* Edit1 = nullptr;
  QMenu* Tools1 = nullptr;
  QMenu* Help1 = nullptr;
  QAction* SaveItem1 = nullptr;
  QAction* OpenShortcut1 = nullptr;
  QAction* ConnectItem2 = nullptr;
  QAction* ConnectTo1 = nullptr;
  QAction* DisconnectItem1 = nullptr;
  QAction* Properties1 = nullptr;
  QAction* Exit1 = nullptr;
  QAction* Copy1 = nullptr;
  QAction* Paste1 = nullptr;
  QAction* RefreshItem1 = nullptr;
  QAction* RefreshItem2 = nullptr;
  QAction* DownloadItem1 = nullptr;
  QAction* UploadItem1 = nullptr;
  QAction* UploadFolder1 = nullptr;
  QAction* StopSelected1 = nullptr;
  QAction* StopCurrentTransfer1 = nullptr;
  QAction* StopAllTransfers1 = nullptr;
  QAction* QuillfenHomePage1 = nullptr;
  QAction* TellAFriendAboutQuillfen1 = nullptr;
  QAction* About1 = nullptr;
  QAction* ShowMessageLog1 = nullptr;

  // --- Tracker (MainTracker.cpp) ---
  // FetchServerList for a "host:port" or "[IPv6 address]:port" text (port
  // 6000 when missing or not a port number).
  void FetchServerListAt(const QString& address);
  // Reads the reply and shows its rows as they come.
  void ReadTrackerRows();
  // The row of one server line, or none for a blank line.
  QTreeWidgetItem* TrackerRow(const std::string& line) const;
  void AddTrackerRows(QList<QTreeWidgetItem*> rows);

  std::unique_ptr<TBaseSocket> TrackerClient;
  int FTrackerSortColumn = 0;
  bool FTrackerSortAscending = true;

  // --- Checks of the listed servers (MainTracker.cpp) ---
  // Ends the last fetch's checks; their results still on the way are dropped.
  void CancelServerChecks();
  // Checks the rows of the fetch, local addresses only for a local tracker.
  void StartServerChecks(bool trackerLocal);
  void ServerChecked(const TServerChecker::TChecked& checked);
  // Results re-sort the view at most this often while it is sorted by them.
  void SortCheckedRows();
  // What the last check saw of the server being connected to, for the status bar.
  QString ConnectCheckNote(const QTreeWidgetItem* row) const;

  std::unique_ptr<TServerChecker> FChecker;
  // Results carry the number of their fetch; older ones are dropped.
  uint64_t FCheckGeneration = 0;
  // The fetch's rows in the tracker's order, as the checks name them.
  std::vector<QTreeWidgetItem*> FCheckRows;
  class QTimer* FCheckSort = nullptr;
  QString FConnectCheckNote;

  // --- Browsing (MainBrowse.cpp): listing rows wait here between fills of the view ---
  void CreateBrowsing();
  void FTPClientClose();
  void FTPClientListItem(const std::string& item);
  void ClearFilesList();
  void ListFiles();
  void FlushPendingRows();
  void EnterDirectory(const std::string& name);
  void SetAcceptFileDrops(bool accept);

  std::unique_ptr<TFTPSocket> FFTPClient;
  int FFilesSortColumn = 0;
  bool FFilesSortAscending = true;
  bool FAcceptFileDrops = false;
  std::vector<TFileItem> FPendingRows;
  TRowFlushClock FRowFlush;
  TElidedLabel* FFilesCaption = nullptr;
  QString FCurrentDir;

  // --- Changing the server's files (MainServer.cpp) ---
  void CreateServerCommands();
  void Server1Click();
  void CreateFilter();
  // Hides the rows whose names do not hold the filter's text (the way up
  // stays) and says how many it hides.
  void ApplyFilter();
  // Connect, Copy URL and Create Shortcut on a right click of a server.
  void CreateTrackerMenu();
  // Stop, Remove, Move to Top and Move to Bottom on the queue; Retry and
  // Clear on the finished transfers.
  void CreateQueueMenus();
  // The file queued for download into its own private folder; the job and
  // the local path.
  std::pair<uint64_t, QString> QueueForOpening(const TFileItem& file);
  // The one selected file, while connected and not busy.
  std::optional<TFileItem> FileToOpen() const;
  // A job has ended: when it was an Open, the file goes to the desktop.
  void OpenDownloaded(uint64_t job, bool completed);
  QLabel* FFilterHidden = nullptr;
  std::unique_ptr<QTemporaryDir> FOpenDir;
  std::map<uint64_t, QString> FOpening;
  uint64_t FOpenedCount = 0;
  // --- Editing a server's file (MainEdit.cpp) ---
  // The copy at `path` was handed to the desktop: watch it if it is an Edit;
  // ForgetEdited ends that.
  void WatchEdited(const QString& path);
  void ForgetEdited(const QString& path);
  // Disconnected: nothing is watched any more.
  void StopEditing();
  // A save seen: looked at once the writes have settled.
  void EditedFileChanged(const QString& path);
  void CheckEditedFiles();
  void AskAboutSave(const QString& path);
  // SIZE and MDTM of the edited file on the browsing connection; nothing
  // known when that is not connected to the file's server.
  TServerFacts AskServerFacts(const TQueueItem& item);
  void UploadEdited(const QString& path);
  // An Edit's upload has ended: the server's copy is now the one to compare with.
  void EditUploaded(uint64_t job, bool completed);
  std::map<QString, TEditedFile> FEdited;
  std::set<QString> FEditPending;
  QFileSystemWatcher* FEditWatcher = nullptr;
  QTimer* FEditSettle = nullptr;
  bool FEditAsking = false;
  // `name` in the folder shown, as an absolute path.
  std::string ServerPath(const std::string& name) const;
  // Lists the folder again and selects `name`, or the row at `fallbackRow`
  // (the last one when fewer are left) when it is not there.
  void RelistSelecting(const std::string& name, int fallbackRow);
  // One command about `name` under the busy rule; `done` goes to the log,
  // and the folder is listed again with `select` selected.
  void ChangeOnServer(const QString& status, const std::string& name,
                      const std::function<void()>& command, const std::string& done,
                      const std::string& select);

  // --- Encryption and certificates (MainSecurity.cpp) ---
  // Reads "CAFile" and the trusted certificates, and answers
  // the browsing connection's certificate questions with the dialog.
  void CreateSecurity();
  // Hands the settings to the browsing connection and the workers.
  void ApplyTlsSettings();
  void ShowEncryptionStatus();

  std::string FCAFile;
  std::shared_ptr<TTrustStore> FTrust;
  QLabel* FEncryptionPanel = nullptr;
  // A lock, closed or open, before the section's text.
  QLabel* FEncryptionIcon = nullptr;

  // --- Transfer queue (MainQueue.cpp) ---
  void CreateQueue();
  // The Finished list with its Retry and Clear buttons under it.
  QWidget* CreateFinishedBox();
  // The jobs' ids, in order.
  std::vector<uint64_t> AddJobs(std::vector<TQueueItem> items);
  // Start-up: the queue of the last run, waiting for "Start &Queue".
  void RestoreQueue();
  // After the Options dialog: the number of transfers at once.
  void ApplyQueueOptions();
  // FormClose's part: keep the queue for the next start, stop the workers.
  void CloseQueue();
  // No worker outlives this call.
  void StopQueue();
  // The clock runs while the engine is busy or notifications wait; while it
  // runs, it takes them, and they wake the window only while it stands.
  void StartQueueClock();
  void StopQueueClock();
  // The clock's tick: repaints the views and the status bar when due.
  void QueueClockTick();
  void ShowQueueStatus();
  void ShowQueueProgress();
  void ReportEndedBatches();
  // Notes a new batch's jobs at once: a fast job may end before the views
  // first show it, and the batch's count must still hold it.
  void NoteBatch(const std::vector<uint64_t>& ids);
  void RefreshAfterUploads();
  std::vector<uint64_t> SelectedJobIds(const QTreeView* view) const;

  TQueueWindowBridge* FQueueBridge = nullptr;
  std::unique_ptr<TTransferQueue> FQueue;
  QTimer* FQueueClock = nullptr;
  TRowFlushClock FQueueFlush;
  uint64_t FShownRevision = 0;
  // The latest per-job status at one transfer at a time, shown on the clock.
  QString FJobStatus;
  bool FJobProgress = false;
  uint64_t FJobBytesDone = 0;
  uint64_t FJobBytesTotal = 0;
  bool FJobStatusDue = false;
  // Uploads that ended well since the last tick: one to the browsed login
  // lists its folder again.
  std::vector<uint64_t> FDoneUploads;
  // The status bar sums up the queue (several transfers at once).
  bool FSummaryShown = false;
  // Batches with jobs in the queue, each with the jobs seen in it since it
  // was last opened: its box counts the failures among those.
  std::map<uint64_t, std::set<uint64_t>> FOpenBatches;
  QAction* StartQueue1 = nullptr;

  // --- The window's arrangement (MainLayout.cpp) ---
  void CreateLayout();
  // Splitters, column widths and sort orders as the user last left them.
  void RestoreLayout();
  void SaveLayout();
  void ShowSortIndicators();

  TShareSplitter* FBandSplitter = nullptr;
  TShareSplitter* FMainSplitter = nullptr;

  // --- Toolbar (MainToolBar.cpp) ---
  void CreateToolBar();
  // The buttons follow their commands' enabling rules.
  void SyncToolBar();
  // "Show Tool&bar" (Tools); the state is kept in the settings file.
  void ShowToolBar1Click();

  TToolBar* ToolBar1 = nullptr;
  QAction* ShowToolBar1 = nullptr;

  // --- Shortcuts (MainShortcut.cpp) ---
  void CreateDocument();
  // Start-up: opens the shortcut named on the command line; true when one was.
  bool OpenCommandLineShortcut();
};
