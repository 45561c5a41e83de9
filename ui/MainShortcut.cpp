// Shortcut files: the document manager of the window, creating a shortcut to
// the selected tracker row and opening one, which follows the server through
// its tracker.
#include "ui/Main.h"

#include "doc/Doc.h"
#include "net/SocketIdle.h"
#include "ui/MessageBoxes.h"
#include "ui/Product.h"
#include "ui/ShortcutFile.h"
#include "ui/Strings.h"

#include <QFile>
#include <QTreeWidget>

#include <exception>

namespace {

// Ties the document object to the tracker view, so that a selected server can be saved as a small
// file and reached again later. CreateDocument must run first: it makes Doc and installs DocRead
// and DocWrite as its callbacks. The menu commands only start a save or an open, and the document
// calls back with the file name. Saving reads the selected row and the current tracker address;
// opening fetches the list again if the tracker is another one, looks the server up by name and
// logs in.
const int DefaultTrackerPort = 6000;
const int DefaultServerPort = 21;
// Far above any shortcut; what is larger is not one.
const qint64 MaxShortcutSize = 1 << 20;

// Disables the window for the length of a command, however it ends.
class TDisabledWindow {
public:
  explicit TDisabledWindow(QWidget& window) : FWindow(window) { FWindow.setEnabled(false); }
  // Enables the window outright instead of restoring an earlier state, so a nested use would
  // enable it too soon.
  ~TDisabledWindow() { FWindow.setEnabled(true); }
  TDisabledWindow(const TDisabledWindow&) = delete;
  TDisabledWindow& operator=(const TDisabledWindow&) = delete;

private:
  QWidget& FWindow;
};

void SplitAddress(const QString& address, int defaultPort, QString& host, int& port) {
  THostPort parsed = ShortcutHostPort(ToBytes(address), defaultPort);
  host = FromBytes(parsed.Host);
  port = parsed.Port;
}

QTreeWidgetItem* SelectedRow(const QTreeWidget* view) {
  const QList<QTreeWidgetItem*> selected = view->selectedItems();
  return selected.isEmpty() ? nullptr : selected.first();
}

} // namespace

void TMainForm::CreateDocument() {
  Doc = new TDocument(this);
  Doc->AutoRegister = true;
  Doc->RegKeyName = ShortcutTypeKey;
  Doc->RegDescription = ShortcutDescription;
  Doc->MenuEntry = ProgramMenuEntry();
  Doc->AutoShowModified = false;
  Doc->KeepOpen = false;
  Doc->MRUMenu = File1;
  Doc->MRUMax = 8;
  Doc->SetProgramName(ProductName);
  Doc->Description = ShortcutDescription;
  Doc->Extension = ShortcutExtension;
  Doc->SetUntitledFileName("untitled.qvl");
  Doc->AddToTitle = false;
  Doc->SaveAction = saPromptToSave;
  Doc->HandlerRunner = [this](const std::function<void()>& handler) { RunHandler(handler); };
  Doc->OnRead = [this](TDocument& sender, const QString& name) { DocRead(sender, name); };
  Doc->OnWrite = [this](TDocument& sender, const QString& name) { DocWrite(sender, name); };
  Doc->SettingsPath = FPaths.SettingsFile;
  Doc->MaxFileSize = MaxShortcutSize;
  // Comes last, after the settings and callbacks above are in place.
  Doc->Loaded();
}

bool TMainForm::OpenCommandLineShortcut() {
  // An error while opening ends the start-up as well: no tracker fetch.
  bool opened = true;
  // If OpenParamFile throws, the assignment never happens and opened keeps its true.
  RunHandler([&] { opened = Doc->OpenParamFile(FArguments); });
  return opened;
}

QString TMainForm::ShortcutFileName(const QString& serverName) {
  static const QString kept = " ~`!@#$%^&()-_=+.,';{}[]";
  QString name;
  // Whole code points are tested, so a letter outside the 16-bit range is not split in halves.
  // "Files/Mac: 1" becomes "FilesMac 1.qvl"; a name with nothing to keep gives just ".qvl".
  for (char32_t c : serverName.toUcs4()) {
    if (QChar::isLetter(c) || QChar::isDigit(c) || (c < 128 && kept.contains(QChar(c))))
      name += QString::fromUcs4(&c, 1);
  }
  return name + ".qvl";
}

void TMainForm::SaveItem1Click() {
  TDisabledWindow disabled(*this);
  const QTreeWidgetItem* row = SelectedRow(TrackerView);
  if (FOptions.TrackerAddress.isEmpty() || !row)
    return;
  Doc->SetUntitledFileName(ShortcutFileName(row->text(0)));
  Doc->SaveDocumentAs();
}

void TMainForm::OpenShortcut1Click() {
  Doc->OpenDocument();
}

void TMainForm::DocWrite(TDocument&, const QString& fileName) {
  const QTreeWidgetItem* row = SelectedRow(TrackerView);
  if (FOptions.TrackerAddress.isEmpty() || !row)
    return;
  WriteShortcutFile(
      QFile::encodeName(fileName).toStdString(),
      {ToBytes(row->text(0)), ToBytes(row->text(1)), ToBytes(FOptions.TrackerAddress)});
}

void TMainForm::DocRead(TDocument&, const QString& fileName) {
  const TShortcutFile shortcut = ReadShortcutFile(QFile::encodeName(fileName).toStdString());
  const QString name = FromBytes(shortcut.Name);
  QString address = FromBytes(shortcut.Address);
  const QString tracker = FromBytes(shortcut.TrackerAddress);

  // FetchServerList clears this address before connecting and sets it only on success, so after a
  // fetch a match means that tracker's list need not be fetched again.
  if (!tracker.isEmpty() && tracker != FOptions.TrackerAddress) {
    QString host;
    int port = DefaultTrackerPort;
    SplitAddress(tracker, DefaultTrackerPort, host, port);
    try {
      FetchServerList(host, port);
    } catch (const TCancelled&) {
      // Caught ahead of the general handler, so that a cancelled fetch ends the opening instead of
      // going on to the stored address.
      throw;
    } catch (const std::exception&) {
      // An unreachable tracker is not reported; the stored address is used.
    }
  }

  // The tracker knows the server's current address under the stored name.
  for (int i = 0; i < TrackerView->topLevelItemCount(); ++i) {
    // The first row with the name wins. After a failed fetch the view is empty, so the stored
    // address stays.
    const QTreeWidgetItem* row = TrackerView->topLevelItem(i);
    if (row->text(0) == name) {
      address = row->text(1);
      break;
    }
  }

  QString host;
  int port = DefaultServerPort;
  SplitAddress(address, DefaultServerPort, host, port);
  if (host.isEmpty()) {
    ShowError(this, "Could not connect to server, address invalid");
    return;
  }
  try {
    LoginAndConnect(host, port);
  } catch (const std::exception& error) {
    ShowError(this, QString::fromLocal8Bit(error.what()));
  }
}
