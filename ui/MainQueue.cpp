// The transfer queue: pending downloads and uploads in QueueList, one worker
// at a time, its texts in the status bar.
#include "ui/Main.h"

#include "net/FTPSocket.h"
#include "net/ListingParser.h"
#include "net/TextTokens.h"
#include "platform/Exception.h"
#include "platform/FileUtils.h"
#include "platform/FormatSize.h"
#include "queue/FTPQueue.h"
#include "queue/QueueItem.h"
#include "ui/ImageList.h"
#include "ui/MessageBoxes.h"
#include "ui/QueueWindow.h"
#include "ui/Strings.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMimeData>
#include <QProgressBar>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <exception>
#include <iterator>

namespace {

constexpr int QueueRowType = QTreeWidgetItem::UserType + 2;

// A queue row owns its record; deleting the row frees it.
class TQueueRow : public QTreeWidgetItem {
public:
  explicit TQueueRow(TQueueItem item) : QTreeWidgetItem(QueueRowType), Item(std::move(item)) {
    setText(0, FromBytes(Item.RemoteName));
    setText(1, FromBytes(FormatSize(Item.Size)));
    setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    setIcon(0, StateImage(Item.Kind == TTransferKind::Upload ? ImageUpload : ImageDownload));
  }
  const TQueueItem Item;
};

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

// Delete removes the selected pending row.
class TQueueListKeys : public QObject {
public:
  TQueueListKeys(QTreeWidget* list) : QObject(list), FList(list) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress)
      return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Delete || (key->modifiers() & ~Qt::KeypadModifier) != 0)
      return false;
    qDeleteAll(FList->selectedItems());
    return true;
  }

private:
  QTreeWidget* FList;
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

} // namespace

void TMainForm::CreateQueue() {
  FQueueBridge = new TQueueWindowBridge(
      this, [this](const TQueueNotify& message) { RunHandler([&] { WMQueueNotify(message); }); });
  QueueList->installEventFilter(new TQueueListKeys(QueueList));
  QueueList->viewport()->setAcceptDrops(true);
  QueueList->viewport()->installEventFilter(new TQueueListDrops(*this));
}

const TQueueItem* TMainForm::QueueItemOf(const QTreeWidgetItem* row) {
  if (!row || row->type() != QueueRowType)
    return nullptr;
  return &static_cast<const TQueueRow*>(row)->Item;
}

void TMainForm::AppendQueueRow(TQueueItem item) {
  QueueList->addTopLevelItem(new TQueueRow(std::move(item)));
}

namespace {

// The server, login and directory of the browsing connection, taken when
// the row is queued.
void CopyConnection(TFTPSocket& client, TQueueItem& item) {
  item.Login = client.Login;
  item.RemoteDir = client.GetCurrentDir();
}

} // namespace

void TMainForm::ChooseUpload() {
  QFileDialog dialog(this);
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  dialog.selectFile(QString());
  if (dialog.exec() != QDialog::Accepted)
    return;
  // An error stops at that file; the ones before it stay queued.
  for (const QString& file : dialog.selectedFiles())
    QueueUpload(file);
}

void TMainForm::QueueUpload(const QString& fileName) {
  std::string local = FileBytes(fileName);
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
  AppendQueueRow(std::move(item));
  StartNextTransfer(false);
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

void TMainForm::QueueDownloadAs(const TFileItem& fileItem, const QString& localName) {
  RefuseControls(fileItem.Name);
  TQueueItem item;
  item.Kind = TTransferKind::Download;
  item.RemoteName = fileItem.Name;
  CopyConnection(*FFTPClient, item);
  item.LocalName = FileBytes(localName);
  item.Size = fileItem.Size;
  AppendQueueRow(std::move(item));
  StartNextTransfer(false);
}

void TMainForm::DownloadSelectedFiles(const std::vector<TFileItem>& selected) {
  std::vector<TFileItem> files;
  std::copy_if(selected.begin(), selected.end(), std::back_inserter(files),
               [](const TFileItem& item) { return item.Kind == TFileKind::File; });
  if (files.empty())
    return;
  if (files.size() == 1) {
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
  const QString folder = dialog.selectedFiles().first();
  for (const TFileItem& file : files)
    QueueDownloadAs(file, folder + "/" + FromBytes(SafeLocalName(file.Name)));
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

QString TMainForm::FreeLocalName(const QString& localName) {
  // A dangling link takes its name as much as a file does.
  auto taken = [](const std::string& path) {
    QFileInfo info(QFile::decodeName(path.c_str()));
    return info.exists() || info.isSymLink();
  };
  const std::string path = FileBytes(localName);
  return QFile::decodeName(FreeFileName(path, taken, MaxNameLength(ExtractFileDir(path))).c_str());
}

void TMainForm::StartNextTransfer(bool force) {
  if (QueueList->topLevelItemCount() == 0) {
    FTransferring = false;
    return;
  }
  if (FTransferring && !force)
    return;
  QTreeWidgetItem* top = QueueList->topLevelItem(0);
  TQueueItem item = *QueueItemOf(top);
  item.Login.Passive = FOptions.Passive;
  item.Login.Encryption = FOptions.Encryption;
  FTransferring = true;
  delete top;
  try {
    if (item.IsDownload()) {
      // Never overwrite: the name is chosen when the transfer starts.
      item.LocalName = FileBytes(FreeLocalName(QFile::decodeName(item.LocalName.c_str())));
      StartDownload(FQueueBridge, std::move(item));
    } else {
      StartUpload(FQueueBridge, std::move(item));
    }
  } catch (...) {
    // No worker will report an end, so nothing would start the next row.
    FTransferring = false;
    throw;
  }
}

void TMainForm::WMQueueNotify(const TQueueNotify& message) {
  if (message.WParam == QN_STATUS) {
    ShowQueueProgress(message);
    ShowStatus(FromBytes(message.Text));
    return;
  }
  if (message.WParam != QN_DONE)
    return;
  std::exception_ptr refreshError;
  if (!DoneIsDownload(message.LParam) && FFTPClient->Connected()) {
    // The parked connection tells whether the upload went to the server and
    // login being browsed.
    if (auto conn = TakeParked(FFTPClient->Login)) {
      try {
        // The refresh's busy status would replace the end of the job.
        const QString ended = StatusText();
        RefreshFileList();
        ShowStatus(ended);
      } catch (...) {
        refreshError = std::current_exception();
      }
      Park(std::move(conn));
    }
  }
  StartNextTransfer(true);
  if (refreshError)
    std::rethrow_exception(refreshError);
}

void TMainForm::ShowQueueProgress(const TQueueNotify& message) {
  if (!message.Progress) {
    TransferProgress->hide();
    return;
  }
  if (message.BytesTotal == 0) {
    // An unknown size: the bar only shows that the transfer runs.
    TransferProgress->setRange(0, 0);
  } else {
    TransferProgress->setRange(0, 100);
    TransferProgress->setValue(
        static_cast<int>(std::min<uint64_t>(message.BytesDone * 100 / message.BytesTotal, 100)));
  }
  TransferProgress->show();
}

void TMainForm::StopCurrentTransfer1Click() {
  ::StopCurrentTransfer();
}

void TMainForm::StopAllTransfers1Click() {
  QueueList->clear();
  ::StopCurrentTransfer();
}

void TMainForm::CloseQueue() {
  QueueList->clear();
  ::StopCurrentTransfer();
  // The worker's last messages are handled while it finishes.
  QTimer wake;
  wake.start(100);
  while (IsTransferRunning())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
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
      this,
      [this, files] {
        RunHandler([&] {
          for (const QString& file : files)
            QueueUpload(file);
        });
      },
      Qt::QueuedConnection);
}
