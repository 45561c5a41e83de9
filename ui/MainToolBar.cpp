// The toolbar under the menu bar: the most used commands, each enabled by the
// rule of its menu item, shown or hidden from the Tools menu.
#include "ui/Main.h"

#include "net/FTPSocket.h"
#include "ui/ThemeIcon.h"
#include "ui/ToolBar.h"
#include "ui/WindowLayout.h"

#include <QAction>
#include <QMenu>
#include <QTimer>

namespace {
// How often the buttons follow the enabling rules.
constexpr int ToolBarSyncMs = 250;
} // namespace

void TMainForm::CreateToolBar() {
  ToolBar1 = new TToolBar(this);
  addToolBar(Qt::TopToolBarArea, ToolBar1);
  auto command = [this](QAction* item, const char* themeName, const char* ownName) {
    ToolBar1->AddMenuCommand(item, ThemeIcon(themeName, ownName),
                             [this, item] { TriggerShortcut(item); });
  };
  command(SiteManager1, "network-server", "site-manager");
  command(ConnectTo1, "network-connect", "connect");
  command(DisconnectItem1, "network-disconnect", "disconnect");
  ToolBar1->addSeparator();
  command(RefreshItem2, "view-refresh", "refresh");
  ToolBar1->AddCommand(
      "Up", "Backspace", ThemeIcon("go-up", "up"),
      [this] { return FFTPClient->Connected() && !FCurrentDir.isEmpty() && FCurrentDir != "/"; },
      [this] {
        if (isEnabled())
          RunHandler([&] { GoToParent(); });
      });
  // The button follows the connection only; the menu's own rule, which reads
  // the whole selection, runs once when it is pressed.
  ToolBar1->AddMenuCommand(
      NewFolder1, ThemeIcon("folder-new", "folder-new"), [this] { TriggerShortcut(NewFolder1); },
      [this] { return FFTPClient->Connected(); });
  ToolBar1->addSeparator();
  command(DownloadItem1, "go-down", "download");
  command(UploadItem1, "document-send", "upload");
  command(StopCurrentTransfer1, "process-stop", "stop");
  ToolBar1->addSeparator();
  command(ShowMessageLog1, "utilities-log-viewer", "message-log");

  ShowToolBar1 = AddMenuItem(Tools1, "Show Tool&bar", {}, &TMainForm::ShowToolBar1Click);
  ShowToolBar1->setCheckable(true);
  const bool shown = TWindowLayout(FSettings).ReadFlag("ToolBar", true);
  ShowToolBar1->setChecked(shown);
  ToolBar1->setVisible(shown);

  auto* sync = new QTimer(this);
  connect(sync, &QTimer::timeout, this, [this] { SyncToolBar(); });
  sync->start(ToolBarSyncMs);
  SyncToolBar();
}

void TMainForm::SyncToolBar() {
  if (!isEnabled() || ToolBar1->isHidden())
    return;
  File1Click();
  Tools1Click();
  ToolBar1->Sync();
}

void TMainForm::ShowToolBar1Click() {
  const bool shown = ShowToolBar1->isChecked();
  ToolBar1->setVisible(shown);
  TWindowLayout(FSettings).WriteFlag("ToolBar", shown);
  SyncToolBar();
}
