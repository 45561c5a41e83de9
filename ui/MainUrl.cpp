// ftp:// URLs: copying the selected file or server to the clipboard and
// opening a pasted URL.
#include "ui/Main.h"

#include "net/FTPSocket.h"
#include "net/FtpUrl.h"
#include "net/SocketIdle.h"
#include "net/TextTokens.h"
#include "ui/BusyScope.h"
#include "ui/Strings.h"

#include <QApplication>
#include <QClipboard>
#include <QTimer>
#include <QTreeWidget>

#include <exception>

namespace {

// Waits up to `ms` for any event, then handles what is pending.
void WaitForEvents(int ms) {
  QTimer wake;
  wake.setSingleShot(true);
  wake.start(ms);
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

} // namespace

void TMainForm::Copy1Click() {
  QString url;
  if (FilesList->hasFocus()) {
    const TFileItem* item = SelectedFileItem();
    if (!FFTPClient->Connected() || !item || item->Kind != TFileKind::File)
      return;
    std::string name = item->Name;
    std::string dir = FFTPClient->GetCurrentDir();
    if (dir.empty() || dir.front() != '/')
      dir = "/" + dir;
    if (dir.back() != '/')
      dir += '/';
    url = "ftp://" + FromBytes(FormatHostPort(FFTPClient->Login.Host,
                                              static_cast<int>(FFTPClient->Login.Port)) +
                               dir + name);
  } else if (TrackerView->hasFocus() && !TrackerView->selectedItems().isEmpty()) {
    url = "ftp://" + TrackerView->selectedItems().first()->text(1);
  } else {
    return;
  }
  QApplication::clipboard()->setText(url);
}

void TMainForm::Paste1Click() {
  OpenURL(QApplication::clipboard()->text());
}

void TMainForm::OpenURL(const QString& text) {
  const TFtpUrl url = ParseFtpUrl(ToBytes(text));
  while (!isEnabled())
    WaitForEvents(1000);

  ClearFilesList();
  std::string pendingFile;
  const int port = url.Port;
  {
    TBusyScope busy(*this, QString(), BackgroundCursor);
    busy.CloseOnCancel(*FFTPClient);
    TFtpLogin login = FFTPClient->Login;
    login.Host = url.Host;
    login.Port = static_cast<uint32_t>(port);
    login.Kind = TLoginKind::Anonymous;
    login.User = "anonymous";
    login.Password = ToBytes(FOptions.EMail);
    if (!FFTPClient->Connected() || !(FFTPClient->Login == login)) {
      ShowStatus("Connecting to server");
      FFTPClient->Close();
      FFTPClient->Login = login;
      FFTPClient->Open();
    }
    FFTPClient->ChangeDir("/");
    for (const std::string& name : url.Names) {
      // A name with a line break is never sent: it could smuggle a command.
      if (HasLineBreak(name)) {
        pendingFile = name;
        break;
      }
      try {
        FFTPClient->ChangeDir(name);
      } catch (const TCancelled&) {
        throw;
      } catch (const std::exception&) {
        // Not a directory: the file to offer for download.
        pendingFile = name;
        break;
      }
    }
    ShowStatus("Retrieving list of files");
    ListFiles();
    SetCaptionStatus("(connected to " + FromBytes(FormatHostPort(url.Host, port)) + ")");
  }
  // Offered once the window is enabled again, so the dialog is usable.
  if (!pendingFile.empty())
    QueueNamedDownload(FromBytes(pendingFile));
  FilesList->setFocus();
}
