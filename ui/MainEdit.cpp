// Edit: a server's file opened from a private copy that is watched; each
// save offers to send the copy back, after a check that nobody changed the
// server's copy meanwhile.
#include "ui/Main.h"

#include "net/ErrorReport.h"
#include "net/FTPSocket.h"
#include "net/RemoteTree.h"
#include "net/TextTokens.h"
#include "ui/BusyScope.h"
#include "ui/InputDialog.h"
#include "ui/MessageBoxes.h"
#include "ui/MessageLog.h"
#include "ui/Strings.h"

#include <QFile>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

#include <sys/stat.h>

namespace {

// Editors write in bursts (a temporary file, a rename, the attributes): a
// save is looked at once this long has passed without another change.
constexpr int SettleMs = 400;
// Looks at a copy that is not there before it counts as gone.
constexpr int MissingLooks = 10;

std::optional<TLocalStamp> LocalStamp(const QString& path) {
  struct stat info {};
  if (stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode))
    return std::nullopt;
  return TLocalStamp{static_cast<uint64_t>(info.st_size),
                     static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

QString ServerOf(const TQueueItem& item) {
  return FromBytes(FormatHostPort(item.Login.Host, static_cast<int>(item.Login.Port)));
}

TSaveAnswer AskSaveAnswer(QWidget* parent, const QString& text) {
  QMessageBox box(QMessageBox::Question, "Confirm", DisplayText(text), QMessageBox::NoButton,
                  parent, DialogWindowFlags() | Qt::MSWindowsFixedSizeDialogHint);
  QPushButton* upload = box.addButton("&Upload", QMessageBox::AcceptRole);
  QPushButton* discard = box.addButton("&Discard", QMessageBox::DestructiveRole);
  QPushButton* keep = box.addButton("&Keep watching", QMessageBox::RejectRole);
  box.setDefaultButton(upload);
  box.setEscapeButton(keep);
  box.exec();
  if (box.clickedButton() == upload)
    return TSaveAnswer::Upload;
  if (box.clickedButton() == discard)
    return TSaveAnswer::Discard;
  return TSaveAnswer::KeepWatching;
}

} // namespace

void TMainForm::EditSelected1Click() {
  const std::optional<TFileItem> file = FileToOpen();
  if (!file)
    return;
  TEditedFile edited;
  // The way back, on this login into this folder under this name.
  edited.Upload = UploadItemOver(*file, QString());
  edited.Seen = AskServerFacts(edited.Upload);
  const auto [job, local] = QueueForOpening(*file);
  edited.Upload.LocalName = QFile::encodeName(local).toStdString();
  edited.DownloadJob = job;
  FEdited[local] = std::move(edited);
}

std::vector<QString> TMainForm::EditedFiles() const {
  std::vector<QString> paths;
  for (const auto& [path, edited] : FEdited)
    if (edited.Watching)
      paths.push_back(path);
  return paths;
}

TServerFacts TMainForm::AskServerFacts(const TQueueItem& item) {
  if (!FFTPClient->Connected() || FFTPClient->Login.Host != item.Login.Host ||
      FFTPClient->Login.Port != item.Login.Port)
    return {};
  const std::string path = RemoteChild(item.RemoteDir, item.RemoteName);
  TServerFacts facts;
  TBusyScope busy(*this, "Asking about the server's copy", HourglassCursor);
  busy.CloseOnCancel(*FFTPClient);
  RunNaming(QuotedName(item.RemoteName), [&] {
    facts.Size = FFTPClient->RemoteFileSize(path);
    facts.Modified = FFTPClient->RemoteModTime(path);
  });
  return facts;
}

void TMainForm::WatchEdited(const QString& path) {
  auto found = FEdited.find(path);
  if (found == FEdited.end())
    return;
  found->second.Local = LocalStamp(path).value_or(TLocalStamp{});
  found->second.Watching = true;
  if (!FEditWatcher) {
    FEditWatcher = new QFileSystemWatcher(this);
    connect(FEditWatcher, &QFileSystemWatcher::fileChanged, this,
            [this](const QString& changed) { EditedFileChanged(changed); });
    FEditSettle = new QTimer(this);
    FEditSettle->setSingleShot(true);
    FEditSettle->setInterval(SettleMs);
    connect(FEditSettle, &QTimer::timeout, this,
            [this] { RunHandler([&] { CheckEditedFiles(); }); });
  }
  FEditWatcher->addPath(path);
  MessageLog->Append("client", TLogKind::Event, "Watching " + ToBytes(path) + " for saves");
}

void TMainForm::ForgetEdited(const QString& path) {
  if (FEdited.erase(path) == 0)
    return;
  FEditPending.erase(path);
  if (FEditWatcher)
    FEditWatcher->removePath(path);
}

void TMainForm::StopEditing() {
  if (FEditWatcher && !FEditWatcher->files().isEmpty())
    FEditWatcher->removePaths(FEditWatcher->files());
  if (!FEdited.empty())
    MessageLog->Append("client", TLogKind::Event, "Edited copies are no longer watched");
  FEdited.clear();
  FEditPending.clear();
}

void TMainForm::EditedFileChanged(const QString& path) {
  FEditPending.insert(path);
  FEditSettle->start();
}

void TMainForm::CheckEditedFiles() {
  // One question at a time; a busy window (or an open question) looks later.
  if (FEditAsking || !isEnabled()) {
    FEditSettle->start();
    return;
  }
  while (!FEditPending.empty()) {
    const QString path = *FEditPending.begin();
    FEditPending.erase(FEditPending.begin());
    auto found = FEdited.find(path);
    if (found == FEdited.end() || !found->second.Watching)
      continue;
    const std::optional<TLocalStamp> stamp = LocalStamp(path);
    if (!stamp) {
      // Saved by rename: the new file may not be there yet.
      if (++found->second.Missing < MissingLooks) {
        FEditPending.insert(path);
        FEditSettle->start();
      } else {
        MessageLog->Append("client", TLogKind::Event,
                           ToBytes(path) + " is gone; it is no longer watched");
        ForgetEdited(path);
      }
      return;
    }
    found->second.Missing = 0;
    // A rename replaced the file the watcher had.
    if (!FEditWatcher->files().contains(path))
      FEditWatcher->addPath(path);
    if (*stamp == found->second.Local)
      continue;
    found->second.Local = *stamp;
    AskAboutSave(path);
    if (!FEditPending.empty())
      FEditSettle->start();
    return;
  }
}

void TMainForm::AskAboutSave(const QString& path) {
  const TQueueItem upload = FEdited.at(path).Upload;
  const QString name = FromBytes(upload.RemoteName);
  const QString server = ServerOf(upload);
  TSaveAnswer answer = TSaveAnswer::KeepWatching;
  {
    FEditAsking = true;
    struct TAsked {
      bool& Flag;
      ~TAsked() { Flag = false; }
    } asked{FEditAsking};
    answer = AskSaveAnswer(this, "'" + name + "' from " + server + " was saved.\rUpload it to " +
                                     server + "?");
  }
  // The question waited on the user: the copy may be forgotten by now (a disconnect).
  if (!FEdited.contains(path))
    return;
  TServerCopy copy = TServerCopy::Unknown;
  TServerFacts now;
  if (answer == TSaveAnswer::Upload) {
    now = AskServerFacts(upload);
    if (!FEdited.contains(path))
      return;
    copy = CompareServerCopy(FEdited.at(path).Seen, now);
  }
  switch (StepAfterSave(answer, copy)) {
  case TEditStep::AskOverwrite: {
    const std::string then = DescribeServerFacts(FEdited.at(path).Seen);
    const std::string since = DescribeServerFacts(now);
    if (!AskWarningYesNo(this, "'" + name + "' on " + server +
                                   " has changed since it was downloaded (then " + FromBytes(then) +
                                   "; now " +
                                   FromBytes(since.empty() ? std::string("not found") : since) +
                                   ").\rReplace it with the saved copy?")) {
      MessageLog->Append("client", TLogKind::Event,
                         "Not uploaded (changed on the server): " + ToBytes(path));
      return;
    }
    UploadEdited(path);
    return;
  }
  case TEditStep::Upload:
    UploadEdited(path);
    return;
  case TEditStep::StopWatching:
    MessageLog->Append("client", TLogKind::Event, "Discarded; no longer watched: " + ToBytes(path));
    ForgetEdited(path);
    return;
  case TEditStep::KeepWatching:
    return;
  }
}

void TMainForm::UploadEdited(const QString& path) {
  if (!FEdited.contains(path))
    return;
  TEditedFile& edited = FEdited.at(path);
  TQueueItem item = edited.Upload;
  item.Size = edited.Local.Size;
  // The user said to upload it back over the server's copy (asked first
  // when that copy changed meanwhile): no second question.
  item.WhenExists = TExistsAnswer::Overwrite;
  edited.UploadJob = AddJobs({item}).front();
  MessageLog->Append("client", TLogKind::Event,
                     "Uploading the saved copy " + ToBytes(path) + " to " +
                         RemoteChild(item.RemoteDir, item.RemoteName));
}

void TMainForm::EditUploaded(uint64_t job, bool completed) {
  auto found = std::find_if(FEdited.begin(), FEdited.end(),
                            [job](const auto& entry) { return entry.second.UploadJob == job; });
  if (job == 0 || found == FEdited.end())
    return;
  found->second.UploadJob = 0;
  if (!completed)
    return;
  const QString path = found->first;
  const TQueueItem upload = found->second.Upload;
  // What the server holds now is ours; without the browsing connection free,
  // the size is all that is known.
  TServerFacts facts{found->second.Local.Size, std::nullopt};
  if (isEnabled())
    RunHandler([&] {
      if (const TServerFacts asked = AskServerFacts(upload); asked.Size || asked.Modified)
        facts = asked;
    });
  if (auto again = FEdited.find(path); again != FEdited.end())
    again->second.Seen = facts;
}
