// The tracker: fetching its list of servers and the view that shows it.
#include "ui/Main.h"

#include "net/BaseSocket.h"
#include "net/TrackerList.h"
#include "platform/Exception.h"
#include "platform/TickCount.h"
#include "ui/BusyScope.h"
#include "ui/MessageBoxes.h"
#include "ui/Strings.h"

#include <QCoreApplication>
#include <QTreeWidget>

#include <algorithm>

namespace {

// Rows sort through the window's comparison, which already holds the direction.
class TTrackerItem : public QTreeWidgetItem {
public:
  TTrackerItem(const TMainForm& form, const QStringList& texts)
      : QTreeWidgetItem(texts), FForm(form) {}
  bool operator<(const QTreeWidgetItem& other) const override {
    return FForm.TrackerViewCompare(const_cast<TTrackerItem*>(this),
                                    const_cast<QTreeWidgetItem*>(&other)) < 0;
  }

private:
  const TMainForm& FForm;
};

} // namespace

void TMainForm::FetchServerList(const QString& host, int port) {
  if (!isEnabled())
    return;
  TrackerView->setUpdatesEnabled(false);
  TrackerView->clear();
  TrackerView->setUpdatesEnabled(true);
  FTrackerAddress.clear();
  TrackerClient->Close();
  {
    TBusyScope busy(*this, "Connecting to tracker", BackgroundCursor);
    try {
      if (!TrackerClient->Connect(ToBytes(host), port, FTimeouts.TrackerRead))
        throw Exception("Could not connect to tracker");
      ShowStatus("Retrieving list of servers");
      TrackerClient->WriteLine("list\r");
      AddTrackerRows(ReadTrackerReply());
    } catch (...) {
      TrackerClient->Close();
      throw;
    }
    TrackerClient->Close();
  }
  TrackerView->setFocus();
  FTrackerAddress = host + ":" + QString::number(port);
  if (TrackerView->topLevelItemCount() == 0)
    ShowInformation(this, "No servers are listed with this tracker currently.\r\rYou may connect "
                          "directly to an FTP server by pressing CTRL+U (after closing this "
                          "window), or try a different tracker.");
}

std::vector<std::string> TMainForm::ReadTrackerReply() {
  TTrackerReply reply;
  uint32_t deadline = GetTickCount() + static_cast<uint32_t>(FTimeouts.TrackerList) * 1000;
  while (TrackerClient->Connected()) {
    uint32_t now = GetTickCount();
    if (TicksPassed(now, deadline))
      break;
    int left = static_cast<int>((deadline - now + 999) / 1000);
    std::string line;
    if (TrackerClient->ReadLine(line, std::min(FTimeouts.TrackerRead, left)) < 0)
      continue;
    if (!reply.Add(std::move(line)))
      break;
  }
  return reply.Lines();
}

void TMainForm::AddTrackerRows(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    std::vector<std::string> columns = SplitTrackerLine(line);
    if (columns.empty())
      continue;
    QStringList texts;
    for (const std::string& column : columns)
      texts << FromBytes(column);
    TrackerView->addTopLevelItem(new TTrackerItem(*this, texts));
    QCoreApplication::processEvents();
  }
}

void TMainForm::RefreshItem1Click() {
  FetchServerList(FTrackerAddress.section(':', 0, 0), TrackerPort(FTrackerAddress));
}

void TMainForm::TrackerViewColumnClick(int column) {
  ToggleSort(FTrackerSortColumn, FTrackerSortAscending, column);
  TrackerView->sortItems(0, Qt::AscendingOrder);
}

int TMainForm::TrackerViewCompare(QTreeWidgetItem* item1, QTreeWidgetItem* item2) const {
  int column = FTrackerSortColumn;
  return CompareTrackerRows(ToBytes(item1->text(column)), ToBytes(item2->text(column)), column,
                            FTrackerSortAscending);
}

void TMainForm::TrackerViewDblClick() {
  ConnectToSelected();
}
