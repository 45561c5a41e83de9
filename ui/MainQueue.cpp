// The transfer queue's window side: the engine's jobs in QueueList and
// FinishedList, repainted on a clock with the status bar; the commands that
// queue, stop, retry and clear; the queue kept across restarts.
#include "ui/Main.h"

#include "net/FTPSocket.h"
#include "net/ListingParser.h"
#include "net/TextTokens.h"
#include "platform/Exception.h"
#include "platform/FileUtils.h"
#include "platform/FormatSize.h"
#include "platform/IniFile.h"
#include "platform/TickCount.h"
#include "queue/QueueItem.h"
#include "queue/TransferQueue.h"
#include "ui/FileListModel.h"
#include "ui/MessageBoxes.h"
#include "ui/ProgressDelegate.h"
#include "ui/QueueListModel.h"
#include "ui/QueueTexts.h"
#include "ui/QueueWindow.h"
#include "ui/Strings.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <iterator>
#include <optional>
#include <set>

namespace {

std::string FileBytes(const QString& path) {
  return QFile::encodeName(path).toStdString();
}

// The remote name goes into a command line; a CR or LF there would end it
// early, and the FTP client sends no other control character either.
void RefuseControls(const std::string& remoteName) {
  if (HasLineBreak(remoteName))
    throw Exception("The file name holds a line break (CR or LF) and cannot be transferred");
  if (HasControlCharacter(remoteName))
    throw Exception("The file name holds a control character and cannot be transferred");
}

// Delete, without modifiers, removes the selected waiting rows.
class TQueueListKeys : public QObject {
public:
  TQueueListKeys(TMainForm& form) : QObject(&form), FForm(form) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress)
      return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Delete || (key->modifiers() & ~Qt::KeypadModifier) != 0)
      return false;
    FForm.RunHandler([this] { FForm.RemoveSelectedWaiting(); });
    return true;
  }

private:
  TMainForm& FForm;
};

// A file row dragged from the file list onto the queue is queued as
// "&Download File" would queue it. Everything else goes on to the window;
// the list view's own drop handling never sees it, as it would insert the
// dragged rows (without records) into the queue.
class TQueueListDrops : public QObject {
public:
  TQueueListDrops(TMainForm& form) : QObject(&form), FForm(form) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (!Acceptable(drag->source())) {
        drag->ignore();
        return true;
      }
      drag->acceptProposedAction();
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      if (!Acceptable(drop->source())) {
        drop->ignore();
        return true;
      }
      drop->acceptProposedAction();
      // After the drag has ended: the save dialog must not open inside it.
      QMetaObject::invokeMethod(
          &FForm, [form = &FForm] { form->RunHandler([form] { form->OpenSelectedEntry(); }); },
          Qt::QueuedConnection);
      return true;
    }
    default:
      return QObject::eventFilter(watched, event);
    }
  }

private:
  bool Acceptable(const QObject* source) const {
    const TFileItem* item = FForm.SelectedFileItem();
    return source == FForm.FilesList && item && item->Kind == TFileKind::File;
  }

  TMainForm& FForm;
};

// The save dialog of a download takes only a file in an existing folder, and
// stays open otherwise, so the choice does not fail later in the worker.
class TDownloadAsDialog : public QFileDialog {
public:
  explicit TDownloadAsDialog(QWidget* parent) : QFileDialog(parent, "Download As") {}

protected:
  void accept() override {
    const QStringList files = selectedFiles();
    if (!files.isEmpty() && !QFileInfo(files.first()).isDir() &&
        !QFileInfo(QFileInfo(files.first()).absolutePath()).isDir()) {
      ShowWarning(this, "The folder of '" + files.first() + "' does not exist.");
      return;
    }
    QFileDialog::accept();
  }
};

// The local files of a shell drop, in drop order; none unless all are local.
QStringList DroppedFiles(const QMimeData* data) {
  QStringList files;
  if (!data || !data->hasUrls())
    return files;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile())
      return {};
    files << url.toLocalFile();
  }
  return files;
}

// The queue views' columns: Name takes what is left; the progress cell is a bar.
void SetupQueueView(QTreeView* view, TQueueListModel* model) {
  view->setModel(model);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setItemDelegateForColumn(TQueueListModel::ColProgress,
                                 new TProgressDelegate(TQueueListModel::ProgressRole, view));
  QHeaderView* header = view->header();
  header->setStretchLastSection(false);
  const int widths[] = {140, 64, 80, 64, 130, 130};
  for (int column = 0; column < TQueueListModel::ColumnCount; ++column)
    header->resizeSection(column, widths[column]);
  header->setSectionResizeMode(TQueueListModel::ColName, QHeaderView::Interactive);
}

// Shown rather than run, so the clock and the workers go on behind it.
void ShowBoxWithoutWaiting(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
  auto* box = new QMessageBox(icon, QApplication::applicationName(), DisplayText(text),
                              QMessageBox::Ok, parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::WindowModal);
  box->show();
}

bool CanRetry(const TJobView& job) {
  return job.State == TJobState::Failed || job.State == TJobState::Stopped;
}

} // namespace

void TMainForm::CreateQueue() {
  FQueueBridge = new TQueueWindowBridge(
      this, [this](const TQueueNotify& message) { RunHandler([&] { WMQueueNotify(message); }); });
  FQueue = std::make_unique<TTransferQueue>(FQueueBridge);
  QueueModel = new TQueueListModel(this);
  FinishedModel = new TQueueListModel(this);
  SetupQueueView(QueueList, QueueModel);
  SetupQueueView(FinishedList, FinishedModel);
  QueueList->setObjectName("QueueList");
  FinishedList->setObjectName("FinishedList");
  QueueList->installEventFilter(new TQueueListKeys(*this));
  QueueList->viewport()->setAcceptDrops(true);
  QueueList->viewport()->installEventFilter(new TQueueListDrops(*this));
  connect(FinishedList->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    const std::vector<uint64_t> ids = SelectedJobIds(FinishedList);
    RetryButton->setEnabled(std::any_of(ids.begin(), ids.end(), [this](uint64_t id) {
      for (const TJobView& job : FinishedModel->Rows())
        if (job.Id == id)
          return CanRetry(job);
      return false;
    }));
  });
  FQueueClock = new QTimer(this);
  // Half the flush clock's shortest step, so a due repaint waits little.
  FQueueClock->setInterval(static_cast<int>(TRowFlushClock::MinMs / 2));
  connect(FQueueClock, &QTimer::timeout, this, [this] { RunHandler([&] { QueueClockTick(); }); });
}

QWidget* TMainForm::CreateFinishedBox() {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(FinishedList);
  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(2, 0, 2, 2);
  RetryButton = new QPushButton("&Retry", box);
  RetryButton->setEnabled(false);
  RetryButton->setToolTip("Queue the selected failed or stopped transfers again");
  ClearButton = new QPushButton("C&lear", box);
  ClearButton->setToolTip("Remove every row of this list");
  connect(RetryButton, &QPushButton::clicked, this,
          [this] { RunHandler([&] { RetryFinished(); }); });
  connect(ClearButton, &QPushButton::clicked, this,
          [this] { RunHandler([&] { ClearFinished(); }); });
  buttons->addWidget(RetryButton);
  buttons->addWidget(ClearButton);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  return box;
}

namespace {

// The server, login and directory of the browsing connection, taken when
// the row is queued.
void CopyConnection(TFTPSocket& client, TQueueItem& item) {
  item.Login = client.Login;
  item.RemoteDir = client.GetCurrentDir();
}

// A local folder's tree into a folder of its name in the server's folder shown.
TQueueItem FolderUploadItem(TFTPSocket& client, const std::string& local) {
  TQueueItem item;
  item.Kind = TTransferKind::FolderUpload;
  item.RemoteName = ExtractFileName(local);
  if (item.RemoteName.empty())
    throw Exception("Cannot upload '" + local + "': a folder of its own name is needed");
  RefuseControls(item.RemoteName);
  CopyConnection(client, item);
  item.LocalName = local;
  return item;
}

} // namespace

std::vector<uint64_t> TMainForm::AddJobs(std::vector<TQueueItem> items) {
  if (items.empty())
    return {};
  for (TQueueItem& item : items) {
    const bool site = FConnectedSite && item.Login.Host == FConnectedSite->Login.Host &&
                      item.Login.Port == FConnectedSite->Login.Port;
    item.Login.Passive = site ? FConnectedSite->Login.Passive : FOptions.Passive;
    item.Login.Encryption = site ? FConnectedSite->Login.Encryption : FOptions.Encryption;
  }
  std::vector<uint64_t> ids = FQueue->AddBatch(std::move(items));
  NoteBatch(ids);
  RefreshQueueView();
  return ids;
}

void TMainForm::NoteBatch(const std::vector<uint64_t>& ids) {
  for (const std::vector<TJobView>& list : {FQueue->Jobs(), FQueue->Finished()})
    for (const TJobView& job : list)
      if (job.Id == ids.front()) {
        FOpenBatches[job.Batch].insert(ids.begin(), ids.end());
        return;
      }
}

void TMainForm::ChooseUpload() {
  QFileDialog dialog(this);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.selectFile(QString());
  if (dialog.exec() != QDialog::Accepted)
    return;
  QueueUploads(dialog.selectedFiles());
}

void TMainForm::QueueUpload(const QString& fileName) {
  QueueUploads({fileName});
}

void TMainForm::ChooseUploadFolder() {
  QFileDialog dialog(this, "Upload Folder");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return;
  QueueUploads({dialog.selectedFiles().first()});
}

void TMainForm::QueueUploads(const QStringList& fileNames) {
  std::vector<TQueueItem> items;
  try {
    for (const QString& fileName : fileNames) {
      std::string local = FileBytes(QDir::cleanPath(fileName));
      // The folder the user named, even through a link; nothing below it is.
      if (QFileInfo(fileName).isDir()) {
        items.push_back(FolderUploadItem(*FFTPClient, local));
        continue;
      }
      if (!FileExists(local))
        throw Exception("File not found");
      // A FIFO or a device would block the worker or never end.
      if (!IsRegularFile(local))
        throw Exception("Cannot upload '" + local + "': only regular files can be uploaded");
      TQueueItem item;
      item.Kind = TTransferKind::Upload;
      item.RemoteName = ExtractFileName(local);
      RefuseControls(item.RemoteName);
      item.Size = static_cast<uint64_t>(GetFileSize64(local));
      CopyConnection(*FFTPClient, item);
      item.LocalName = local;
      items.push_back(std::move(item));
    }
  } catch (...) {
    AddJobs(std::move(items));
    throw;
  }
  AddJobs(std::move(items));
}

void TMainForm::QueueDownload(const TFileItem& fileItem, const QString& defaultLocalName) {
  RefuseControls(fileItem.Name);
  TDownloadAsDialog dialog(this);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDirectory(FPaths.DownloadsDir);
  dialog.selectFile(defaultLocalName);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return;
  QueueDownloadAs(fileItem, dialog.selectedFiles().first());
}

namespace {

TQueueItem DownloadItem(TFTPSocket& client, const TFileItem& fileItem, const QString& localName) {
  RefuseControls(fileItem.Name);
  TQueueItem item;
  item.Kind = TTransferKind::Download;
  item.RemoteName = fileItem.Name;
  CopyConnection(client, item);
  item.LocalName = FileBytes(localName);
  item.Size = fileItem.Size;
  item.TakeListedTime(fileItem);
  return item;
}

} // namespace

TQueueItem TMainForm::UploadItemOver(const TFileItem& fileItem, const QString& localName) {
  TQueueItem item = DownloadItem(*FFTPClient, fileItem, localName);
  item.Kind = TTransferKind::Upload;
  return item;
}

uint64_t TMainForm::QueueDownloadAs(const TFileItem& fileItem, const QString& localName) {
  return AddJobs({DownloadItem(*FFTPClient, fileItem, localName)}).front();
}

void TMainForm::QueueDownloadsInto(const std::vector<TFileItem>& files, const QString& folder) {
  for (const TFileItem& file : files)
    RefuseControls(file.Name);
  std::vector<TQueueItem> items;
  items.reserve(files.size());
  for (const TFileItem& file : files) {
    items.push_back(
        DownloadItem(*FFTPClient, file, folder + "/" + FromBytes(SafeLocalName(file.Name))));
    if (file.Kind == TFileKind::Directory)
      items.back().Kind = TTransferKind::FolderDownload;
  }
  AddJobs(std::move(items));
}

void TMainForm::DownloadSelectedFiles(const std::vector<TFileItem>& selected) {
  std::vector<TFileItem> files;
  std::copy_if(selected.begin(), selected.end(), std::back_inserter(files),
               [](const TFileItem& item) { return !TFileListModel::IsWayUp(item); });
  if (files.empty())
    return;
  if (files.size() == 1 && files.front().Kind == TFileKind::File) {
    QueueDownload(files.front(), DefaultLocalName(files.front().Name));
    return;
  }
  for (const TFileItem& file : files)
    RefuseControls(file.Name);
  QFileDialog dialog(this, "Download Files To");
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setOption(QFileDialog::ShowDirsOnly);
  dialog.setDirectory(FPaths.DownloadsDir);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
    return;
  QueueDownloadsInto(files, dialog.selectedFiles().first());
}

void TMainForm::QueueNamedDownload(const QString& name) {
  const std::string wanted = ToBytes(name);
  for (int row = 0; const TFileItem* item = FileItemAt(row); ++row) {
    if (item->Kind == TFileKind::File && item->Name == wanted) {
      TFileItem entry = *item; // the dialog's events may refill the list
      QueueDownload(entry, DefaultLocalName(entry.Name));
      return;
    }
  }
}

bool TMainForm::Transferring() const {
  return FQueue && !FQueue->Idle();
}

bool TMainForm::QueueHeld() const {
  if (!FQueue)
    return false;
  const std::vector<TJobView> jobs = FQueue->Jobs();
  return std::any_of(jobs.begin(), jobs.end(), [](const TJobView& job) { return job.Held; });
}

int TMainForm::RunningTransfers() const {
  return FQueue ? FQueue->RunningCount() : 0;
}

QString TMainForm::QueueFileName() const {
  return QFileInfo(FPaths.SettingsFile).absolutePath() + "/quillfen-client.queue";
}

void TMainForm::WMQueueNotify(const TQueueNotify& message) {
  if (message.WParam == QN_STATUS) {
    FJobStatus = FromBytes(message.Text);
    FJobProgress = message.Progress;
    FJobBytesDone = message.BytesDone;
    FJobBytesTotal = message.BytesTotal;
    FJobStatusDue = true;
  } else if (message.WParam == QN_DONE && !DoneIsDownload(message.LParam) &&
             DoneCompleted(message.LParam)) {
    FDoneUploads.push_back(message.Job);
  }
  if (message.WParam == QN_DONE) {
    OpenDownloaded(message.Job, DoneCompleted(message.LParam));
    EditUploaded(message.Job, DoneCompleted(message.LParam));
  }
  StartQueueClock();
}

void TMainForm::StartQueueClock() {
  if (FQueueClock->isActive())
    return;
  FQueueClock->start();
  // The clock takes the notifications from now on: none needs to wake the window.
  FQueueBridge->SetWaking(false);
}

void TMainForm::StopQueueClock() {
  FQueueClock->stop();
  // A notification that came meanwhile wakes the window at once.
  FQueueBridge->SetWaking(true);
}

void TMainForm::QueueClockTick() {
  if (!FQueue) {
    StopQueueClock();
    return;
  }
  if (!FQueueFlush.Due())
    return;
  FQueueBridge->Deliver();
  const uint32_t started = GetTickCount();
  const bool moved = FQueue->Revision() != FShownRevision;
  if (moved || FJobStatusDue)
    RefreshQueueView();
  const bool refresh = !FDoneUploads.empty() && isEnabled();
  if (refresh)
    RefreshAfterUploads();
  // A listing fetched again counts in the cost that spaces the ticks.
  if (moved || refresh)
    FQueueFlush.Shown(started);
  if (FQueue->Idle() && !FJobStatusDue && FDoneUploads.empty() &&
      FQueue->Revision() == FShownRevision)
    StopQueueClock();
}

void TMainForm::RefreshQueueView() {
  if (!FQueue)
    return;
  // The browsing connection counts towards its login's connections.
  FQueue->SetBrowsingLogin(FFTPClient->Connected() ? std::optional(FFTPClient->Login)
                                                   : std::nullopt);
  // Only the rows that changed since the last showing are copied.
  TQueueRows rows = FQueue->RowsSince(FShownRevision);
  if (!QueueModel->Update(rows.JobIds, rows.Views) ||
      !FinishedModel->Update(rows.FinishedIds, rows.Views)) {
    rows = FQueue->RowsSince(0);
    QueueModel->Update(rows.JobIds, rows.Views);
    FinishedModel->Update(rows.FinishedIds, rows.Views);
  }
  FShownRevision = rows.Revision;
  ReportEndedBatches();
  ShowQueueStatus();
  if (!FQueue->Idle())
    StartQueueClock();
}

void TMainForm::ShowQueueStatus() {
  if (FOptions.Transfers <= 1) {
    // One transfer at a time: the worker's own texts, as they come.
    if (!FJobStatusDue)
      return;
    FJobStatusDue = false;
    FStatusPanel->setText(FJobStatus);
    ShowQueueProgress();
    return;
  }
  FJobStatusDue = false;
  TransferProgress->hide();
  const int running = FQueue->RunningCount(), waiting = FQueue->WaitingCount();
  // Once more when the queue has run dry, then the status bar is left alone.
  if (running + waiting == 0 && !FSummaryShown)
    return;
  FSummaryShown = running + waiting > 0;
  FStatusPanel->setText(QueueSummary(running, waiting, FQueue->TotalRate()));
}

void TMainForm::ShowQueueProgress() {
  if (!FJobProgress) {
    TransferProgress->hide();
    return;
  }
  if (FJobBytesTotal == 0) {
    // An unknown size: the bar only shows that the transfer runs.
    TransferProgress->setRange(0, 0);
  } else {
    TransferProgress->setRange(0, 100);
    TransferProgress->setValue(
        static_cast<int>(std::min<uint64_t>(FJobBytesDone * 100 / FJobBytesTotal, 100)));
  }
  TransferProgress->show();
}

void TMainForm::ReportEndedBatches() {
  std::set<uint64_t> open;
  for (const TJobView& job : QueueModel->Rows()) {
    open.insert(job.Batch);
    FOpenBatches[job.Batch].insert(job.Id);
  }
  for (auto batch = FOpenBatches.begin(); batch != FOpenBatches.end();) {
    if (open.count(batch->first)) {
      ++batch;
      continue;
    }
    std::set<uint64_t> jobs = std::move(batch->second);
    const uint64_t id = batch->first;
    batch = FOpenBatches.erase(batch);
    // A folder job's files may have come and gone between two showings.
    std::vector<std::string> leftOut;
    for (const TJobView& job : FinishedModel->Rows()) {
      if (job.Batch == id)
        jobs.insert(job.Id);
      if (jobs.count(job.Id))
        leftOut.insert(leftOut.end(), job.LeftOut.begin(), job.LeftOut.end());
    }
    const auto failed = std::count_if(
        FinishedModel->Rows().begin(), FinishedModel->Rows().end(),
        [&](const TJobView& job) { return job.State == TJobState::Failed && jobs.count(job.Id); });
    QString text;
    // With one transfer at a time each failure had its own box already.
    if (failed > 0 && FOptions.Transfers > 1)
      text = FailedBatchText(static_cast<int>(failed), static_cast<int>(jobs.size()));
    if (!leftOut.empty())
      text += (text.isEmpty() ? "" : "\n\n") + LeftOutText(leftOut);
    if (!text.isEmpty())
      ShowBoxWithoutWaiting(this, QMessageBox::Warning, text);
  }
}

namespace {

// The same server and login, whatever the data-connection mode and encryption.
bool SameAccount(const TFtpLogin& a, const TFtpLogin& b) {
  return a.Host == b.Host && a.Port == b.Port && a.Kind == b.Kind && a.User == b.User;
}

} // namespace

void TMainForm::RefreshAfterUploads() {
  std::vector<uint64_t> ended;
  ended.swap(FDoneUploads);
  if (!FFTPClient->Connected())
    return;
  // Only what went into the folder shown changes the list: the files a
  // folder upload queues into its subfolders do not.
  const std::string current = ToBytes(FCurrentDir);
  const bool here =
      std::any_of(FinishedModel->Rows().begin(), FinishedModel->Rows().end(), [&](const auto& job) {
        return std::find(ended.begin(), ended.end(), job.Id) != ended.end() &&
               SameAccount(job.Item.Login, FFTPClient->Login) && job.Item.RemoteDir == current;
      });
  if (!here)
    return;
  // The status bar keeps the end of the job, not the refresh's busy text.
  const QString shown = StatusText();
  RefreshFileList();
  FStatusPanel->setText(shown);
}

std::vector<uint64_t> TMainForm::SelectedJobIds(const QTreeView* view) const {
  const auto* model = static_cast<const TQueueListModel*>(view->model());
  std::vector<uint64_t> ids;
  for (const QModelIndex& index : view->selectionModel()->selectedRows())
    if (const TJobView* job = model->Job(index.row()))
      ids.push_back(job->Id);
  return ids;
}

void TMainForm::RemoveSelectedWaiting() {
  std::vector<uint64_t> ids = SelectedJobIds(QueueList);
  if (ids.empty())
    return;
  FQueue->Remove(ids);
  RefreshQueueView();
}

void TMainForm::StopCurrentTransfer1Click() {
  const std::vector<uint64_t> selected = SelectedJobIds(QueueList);
  std::vector<uint64_t> running;
  for (const TJobView& job : FQueue->Jobs())
    if (job.State == TJobState::Running)
      running.push_back(job.Id);
  std::vector<uint64_t> stop;
  for (uint64_t id : selected)
    if (std::find(running.begin(), running.end(), id) != running.end())
      stop.push_back(id);
  // Queue order: the first running job is the one that started first.
  if (stop.empty() && !running.empty())
    stop.push_back(running.front());
  for (uint64_t id : stop)
    FQueue->Stop(id);
  RefreshQueueView();
}

void TMainForm::StopAllTransfers1Click() {
  FQueue->StopAll();
  RefreshQueueView();
}

void TMainForm::StartQueue1Click() {
  FQueue->SetHeld(false);
  RefreshQueueView();
}

void TMainForm::RetryFinished() {
  for (uint64_t id : SelectedJobIds(FinishedList))
    for (const TJobView& job : FinishedModel->Rows())
      if (job.Id == id && CanRetry(job))
        FQueue->Retry(id);
  RefreshQueueView();
}

void TMainForm::ClearFinished() {
  FQueue->ClearFinished();
  RefreshQueueView();
}

void TMainForm::RestoreQueue() {
  ApplyQueueOptions();
  const QString file = QueueFileName();
  if (!QFileInfo::exists(file))
    return;
  // The restored jobs come held: they wait for "Start &Queue".
  RunHandler([&] { FQueue->LoadFrom(FileBytes(file)); });
  RefreshQueueView();
}

void TMainForm::ApplyQueueOptions() {
  FQueue->SetSlots(FOptions.Transfers);
  FQueue->SetPolicy(FOptions.Policy);
  // Restored anonymous jobs log in with the e-mail address, as browsing does.
  FQueue->SetAnonymousPassword(ToBytes(FOptions.EMail));
  RefreshQueueView();
}

void TMainForm::CloseQueue() {
  if (!FQueue)
    return;
  FQueueClock->stop();
  // Saved before the workers stop, so the running jobs are kept as well.
  RunHandler([&] { FQueue->SaveTo(FileBytes(QueueFileName())); });
  StopQueue();
}

void TMainForm::StopQueue() {
  if (!FQueue)
    return;
  // Nothing new starts once a worker at its box is let go; then every
  // worker is stopped and joined.
  FQueue->SetHeld(true);
  FQueueBridge->Shutdown();
  FQueue.reset();
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  if (AcceptsFileDrops() && !DroppedFiles(event->mimeData()).isEmpty())
    event->acceptProposedAction();
  else
    event->ignore();
}

void TMainForm::dragMoveEvent(QDragMoveEvent* event) {
  if (AcceptsFileDrops() && !DroppedFiles(event->mimeData()).isEmpty())
    event->acceptProposedAction();
  else
    event->ignore();
}

void TMainForm::dropEvent(QDropEvent* event) {
  QStringList files = DroppedFiles(event->mimeData());
  if (!AcceptsFileDrops() || files.isEmpty()) {
    event->ignore();
    return;
  }
  event->acceptProposedAction();
  // Queued after the drop has been answered; an error ends the loop, so
  // later files of the same drop are not queued.
  QMetaObject::invokeMethod(
      this, [this, files] { RunHandler([&] { QueueUploads(files); }); }, Qt::QueuedConnection);
}
