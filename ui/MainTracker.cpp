// The tracker: fetching its list of servers and the view that shows it.
#include "ui/Main.h"

#include "net/BaseSocket.h"
#include "net/ServerCheck.h"
#include "net/TextTokens.h"
#include "net/TrackerList.h"
#include "platform/Exception.h"
#include "platform/TickCount.h"
#include "ui/BusyScope.h"
#include "ui/MessageBoxes.h"
#include "ui/RowFlushClock.h"
#include "ui/Strings.h"

#include <QCoreApplication>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <iterator>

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
  CancelServerChecks();
  TrackerView->setUpdatesEnabled(false);
  TrackerView->clear();
  TrackerView->setUpdatesEnabled(true);
  FOptions.TrackerAddress.clear();
  TrackerClient->Close();
  bool trackerLocal = false;
  {
    TBusyScope busy(*this, "Connecting to tracker", BackgroundCursor);
    try {
      if (!TrackerClient->Connect(ToBytes(host), port, FTimeouts.TrackerRead))
        throw Exception("Could not connect to tracker");
      trackerLocal = IsLocalAddress(TrackerClient->GetPeerAddress());
      ShowStatus("Retrieving list of servers");
      TrackerClient->WriteLine("list\r");
      ReadTrackerRows();
    } catch (...) {
      TrackerClient->Close();
      // A failed fetch shows none of the rows read so far.
      FCheckRows.clear();
      TrackerView->clear();
      throw;
    }
    TrackerClient->Close();
  }
  StartServerChecks(trackerLocal);
  TrackerView->setFocus();
  FOptions.TrackerAddress = FromBytes(FormatHostPort(ToBytes(host), port));
  if (TrackerView->topLevelItemCount() == 0)
    ShowInformation(this, "No servers are listed with this tracker currently.\r\rYou may connect "
                          "directly to an FTP server by pressing CTRL+U (after closing this "
                          "window), or try a different tracker.");
}

// Rows are shown as they arrive, in batches: a view that lays itself out
// after every single row costs more than in proportion to the rows. Reading
// and showing together stay within the list's time limit.
void TMainForm::ReadTrackerRows() {
  TTrackerReply reply;
  TRowFlushClock clock;
  auto showPending = [&] {
    QList<QTreeWidgetItem*> rows;
    for (const std::string& line : reply.TakeLines())
      if (QTreeWidgetItem* row = TrackerRow(line))
        rows.append(row);
    if (rows.isEmpty())
      return;
    FCheckRows.insert(FCheckRows.end(), rows.begin(), rows.end());
    const uint32_t started = GetTickCount();
    AddTrackerRows(std::move(rows));
    QCoreApplication::processEvents();
    clock.Shown(started);
  };
  const uint32_t deadline = GetTickCount() + static_cast<uint32_t>(FTimeouts.TrackerList) * 1000;
  while (TrackerClient->Connected()) {
    const uint32_t now = GetTickCount();
    if (TicksPassed(now, deadline)) {
      if (!reply.Started())
        throw Exception("Tracker not responding");
      break;
    }
    const int left = static_cast<int>((deadline - now + 999) / 1000);
    // Lines that wait to be shown are not held back by a tracker that pauses.
    const int wait = reply.Lines().empty() ? std::min(FTimeouts.TrackerRead, left) : 1;
    std::string line;
    if (TrackerClient->ReadLine(line, wait) < 0)
      continue;
    if (!reply.Add(std::move(line)))
      break;
    if (clock.Due())
      showPending();
  }
  showPending();
}

QTreeWidgetItem* TMainForm::TrackerRow(const std::string& line) const {
  std::vector<std::string> columns = SplitTrackerLine(line);
  if (columns.empty())
    return nullptr;
  QStringList texts;
  for (const std::string& column : columns)
    texts << FromBytes(column);
  auto* row = new TTrackerItem(*this, texts);
  // Like their headers, Address, Type and KBS are centred.
  for (int column = 1; column < 4; ++column)
    row->setTextAlignment(column, Qt::AlignCenter);
  return row;
}

// Rows join the view in its current sort order, so the first click on the
// sorted column turns it round. A batch is sorted and merged in, linear in
// the rows shown.
void TMainForm::AddTrackerRows(QList<QTreeWidgetItem*> rows) {
  auto less = [this](QTreeWidgetItem* a, QTreeWidgetItem* b) {
    return TrackerViewCompare(a, b) < 0;
  };
  std::stable_sort(rows.begin(), rows.end(), less);
  QTreeWidgetItem* root = TrackerView->invisibleRootItem();
  if (root->childCount() == 0 || !less(rows.first(), root->child(root->childCount() - 1))) {
    TrackerView->addTopLevelItems(rows);
    return;
  }
  QList<QTreeWidgetItem*> shown = root->takeChildren();
  QList<QTreeWidgetItem*> merged;
  merged.reserve(shown.size() + rows.size());
  std::merge(shown.begin(), shown.end(), rows.begin(), rows.end(), std::back_inserter(merged),
             less);
  TrackerView->addTopLevelItems(merged);
}

void TMainForm::FetchServerListAt(const QString& address) {
  THostPort tracker = ParseHostPort(ToBytes(address), 6000);
  FetchServerList(FromBytes(tracker.Host), tracker.Port);
}

void TMainForm::RefreshItem1Click() {
  FetchServerListAt(FOptions.TrackerAddress);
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

// --- Checks of the listed servers ---

namespace {
constexpr int StatusColumn = 5;
constexpr int TlsColumn = 6;
// How often results may re-sort a view sorted by them.
constexpr int CheckSortMs = 100;
} // namespace

std::size_t TMainForm::ServerChecksPending() const {
  return FChecker ? FChecker->Pending() : 0;
}

void TMainForm::CancelServerChecks() {
  ++FCheckGeneration;
  FChecker.reset();
  FCheckRows.clear();
}

// The fetch has already cancelled the checks before.
void TMainForm::StartServerChecks(bool trackerLocal) {
  if (!FOptions.CheckServers || FCheckRows.empty())
    return;
  const uint64_t generation = FCheckGeneration;
  TCheckSettings settings;
  settings.TimeoutMs = FTimeouts.ServerCheckMs;
  // The sink runs on the checker's threads: the result crosses to the
  // window's thread as a posted call, which is dropped with the window.
  FChecker = std::make_unique<TServerChecker>(
      [this, generation](TServerChecker::TChecked checked) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, checked = std::move(checked)] {
              if (generation == FCheckGeneration)
                ServerChecked(checked);
            },
            Qt::QueuedConnection);
      },
      settings);
  std::vector<std::string> addresses;
  for (const QTreeWidgetItem* row : FCheckRows)
    addresses.push_back(ToBytes(row->text(1)));
  FChecker->Start(addresses, trackerLocal);
}

void TMainForm::ServerChecked(const TServerChecker::TChecked& checked) {
  const QString status = FromBytes(CheckStatusText(checked.Result));
  const QString tls = FromBytes(CheckTlsText(checked.Result.Tls));
  for (std::size_t index : checked.Rows) {
    if (index >= FCheckRows.size())
      continue;
    QTreeWidgetItem* row = FCheckRows[index];
    row->setText(StatusColumn, status);
    row->setText(TlsColumn, tls);
    // Centred, like their headers.
    row->setTextAlignment(StatusColumn, Qt::AlignCenter);
    row->setTextAlignment(TlsColumn, Qt::AlignCenter);
  }
  if (FTrackerSortColumn < StatusColumn)
    return;
  if (!FCheckSort) {
    FCheckSort = new QTimer(this);
    FCheckSort->setSingleShot(true);
    FCheckSort->setInterval(CheckSortMs);
    connect(FCheckSort, &QTimer::timeout, this, [this] { SortCheckedRows(); });
  }
  if (!FCheckSort->isActive())
    FCheckSort->start();
}

void TMainForm::SortCheckedRows() {
  // Sorting moves rows, not the selection: the selected server stays selected.
  if (FTrackerSortColumn >= StatusColumn)
    TrackerView->sortItems(0, Qt::AscendingOrder);
}

QString TMainForm::ConnectCheckNote(const QTreeWidgetItem* row) const {
  QString status = row->text(StatusColumn);
  if (status.isEmpty() || status.startsWith("online") || status == "not checked")
    return {};
  return status;
}
