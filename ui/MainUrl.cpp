// ftp:// URLs: copying the selected file or server to the clipboard and
// opening a pasted URL.
#include "ui/Main.h"

#include "net/ErrorReport.h"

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

#include <algorithm>
#include <exception>
#include <string>
#include <vector>

namespace {

// Waits up to `ms` for any event, then handles what is pending.
void WaitForEvents(int ms) {
  QTimer wake;
  wake.setSingleShot(true);
  wake.start(ms);
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// False when the server refused the directory; a cancel goes on up.
bool TryChangeDir(TFTPSocket& ftp, const std::string& directory) {
  try {
    ftp.ChangeDir(directory);
    return true;
  } catch (const TCancelled&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
}

// The first `count` names as one absolute path.
std::string JoinedPath(const std::vector<std::string>& names, std::size_t count) {
  std::string path;
  for (std::size_t i = 0; i < count; ++i)
    path += "/" + names[i];
  return path;
}

// Enters the folder the names lead to, each round trip counting: "/" unless
// the connection is there already; the whole
// path in one cwd, else the path without its last name (a file URL), and only
// when that is refused too one name at a time from "/". Returns the first name
// that is no folder (the file to offer), empty when every name is one.
std::string EnterUrlFolder(TFTPSocket& ftp, const std::vector<std::string>& names) {
  if (names.empty()) {
    // Most servers log in at "/": the listing's pwd, asked first, then
    // spares the cwd.
    ftp.GetCurrentDir();
    ftp.EnterDir("/");
    return std::string();
  }
  if (TryChangeDir(ftp, JoinedPath(names, names.size())))
    return std::string();
  if (names.size() == 1) {
    ftp.ChangeDir("/");
    return names.front();
  }
  if (TryChangeDir(ftp, JoinedPath(names, names.size() - 1)))
    return names.back();
  ftp.ChangeDir("/");
  for (const std::string& name : names)
    if (!TryChangeDir(ftp, name))
      return name;
  return std::string();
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

  const int port = url.Port;
  TFtpLogin login = FFTPClient->Login;
  login.Host = url.Host;
  login.Port = static_cast<uint32_t>(port);
  login.Kind = TLoginKind::Anonymous;
  login.User = "anonymous";
  login.Password = ToBytes(FOptions.EMail);
  if (const TSite* site = FindSite(FSites, url.Host, login.Port); site && !SiteLogin(*site, login))
    return;
  ClearFilesList();
  std::string pendingFile;
  {
    TBusyScope busy(*this, QString(), BackgroundCursor);
    busy.CloseOnCancel(*FFTPClient);
    if (!FFTPClient->Connected() || !(FFTPClient->Login == login)) {
      ShowStatus("Connecting to server");
      FFTPClient->Close();
      FFTPClient->Login = login;
      RunNaming(ServerName(), [&] { FFTPClient->Open(); });
    }
    // A name with a line break is never sent: it could smuggle a command.
    auto unsafe = std::find_if(url.Names.begin(), url.Names.end(),
                               [](const std::string& name) { return HasLineBreak(name); });
    pendingFile = EnterUrlFolder(*FFTPClient, std::vector<std::string>(url.Names.begin(), unsafe));
    if (pendingFile.empty() && unsafe != url.Names.end())
      pendingFile = *unsafe;
    ShowStatus("Retrieving list of files");
    ListFiles();
    SetCaptionStatus("(connected to " + FromBytes(FormatHostPort(url.Host, port)) + ")");
  }
  // Offered once the window is enabled again, so the dialog is usable.
  if (!pendingFile.empty())
    QueueNamedDownload(FromBytes(pendingFile));
  FilesList->setFocus();
}
