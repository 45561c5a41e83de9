// The tracker: fetching its list of servers and the view that shows it.
#include "ui/Main.h"

#include "net/BaseSocket.h"
#include "net/TextTokens.h"
#include "platform/CompareText.h"
#include "platform/Exception.h"
#include "platform/TickCount.h"
#include "ui/BusyScope.h"
#include "ui/MessageBoxes.h"
#include "ui/Strings.h"

#include <QCoreApplication>
#include <QTreeWidget>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

namespace {

// A tracker that streams lines without end must not fill memory before the
// time limit is reached.
constexpr std::size_t MaxTrackerReplyBytes = 64 * 1024 * 1024;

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

bool IsTrackerMark(const std::string& line) {
  return line.compare(0, 3, "201") == 0;
}

// A signed 32-bit decimal integer, or 0 when the text is not one.
int IntegerOrZero(const QString& text) {
  std::string bytes = ToBytes(text);
  if (bytes.empty())
    return 0;
  char* end = nullptr;
  errno = 0;
  long long value = std::strtoll(bytes.c_str(), &end, 10);
  if (*end != '\0' || errno != 0 || value < INT_MIN || value > INT_MAX)
    return 0;
  return static_cast<int>(value);
}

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
      if (!TrackerClient->Connect(ToBytes(host), port, TrackerTimeout))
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
  std::vector<std::string> lines;
  std::size_t bytes = 0;
  bool collecting = false;
  uint32_t deadline = GetTickCount() + static_cast<uint32_t>(TrackerListLimitSeconds) * 1000;
  while (TrackerClient->Connected() && bytes < MaxTrackerReplyBytes) {
    uint32_t now = GetTickCount();
    if (TicksPassed(now, deadline))
      break;
    int left = static_cast<int>((deadline - now + 999) / 1000);
    std::string line;
    if (TrackerClient->ReadLine(line, std::min(TrackerTimeout, left)) < 0)
      continue;
    if (IsTrackerMark(line)) {
      if (collecting)
        break;
      collecting = true;
    } else if (collecting) {
      bytes += line.size();
      lines.push_back(std::move(line));
    }
  }
  return lines;
}

void TMainForm::AddTrackerRows(const std::vector<std::string>& lines) {
  for (const std::string& raw : lines) {
    std::string line = TrimControls(raw);
    if (line.empty())
      continue;
    QStringList texts;
    for (int column = 0; column < 5; ++column) {
      std::string token;
      NextToken(line, " ", token);
      texts << FromBytes(token);
    }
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
  int result = 0;
  if (column == 3) {
    int a = IntegerOrZero(item1->text(3)), b = IntegerOrZero(item2->text(3));
    result = a < b ? -1 : (a > b ? 1 : 0);
  } else {
    result = CompareText(ToBytes(item1->text(column)), ToBytes(item2->text(column)));
  }
  return FTrackerSortAscending ? result : -result;
}

void TMainForm::TrackerViewDblClick() {
  ConnectToSelected();
}
