// The window's arrangement: splitter positions, column widths and sort orders
// kept in section "Window" across starts, and the sort indicators.
#include "ui/Main.h"

#include "ui/ShareSplitter.h"
#include "ui/WindowLayout.h"

#include <QHeaderView>
#include <QTreeView>
#include <QTreeWidget>

#include <vector>

namespace {

// Ties a settings key to the view whose column widths are stored under it. Neither pointer is
// owned: the keys are string literals and the views belong to the form.
struct TKeptColumns {
  const char* Key;
  QTreeView* View;
};

// RestoreLayout and SaveLayout both walk this one table, so a view added here is loaded and saved
// under the same key. Renaming a key leaves widths stored under the old name unread.
std::vector<TKeptColumns> KeptColumns(const TMainForm& form) {
  return {{"FilesColumns", form.FilesList},
          {"QueueColumns", form.QueueList},
          {"FinishedColumns", form.FinishedList},
          {"TrackerColumns", form.TrackerView}};
}

Qt::SortOrder Order(bool ascending) {
  return ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
}

} // namespace

void TMainForm::CreateLayout() {
  for (QTreeView* view :
       {static_cast<QTreeView*>(FilesList), static_cast<QTreeView*>(TrackerView)}) {
    // Qt calls slots in connection order, so the sort fields already hold the clicked column when
    // the indicators are drawn; connected earlier, this would show the previous sort.
    view->header()->setSortIndicatorShown(true);
    // After the sort handlers, which were connected first.
    connect(view->header(), &QHeaderView::sectionClicked, this, [this] { ShowSortIndicators(); });
  }
  ShowSortIndicators();
}

// The form's sort fields decide and the headers only mirror them. Setting an indicator does not
// emit sectionClicked, so this cannot re-enter itself.
void TMainForm::ShowSortIndicators() {
  FilesList->header()->setSortIndicator(FFilesSortColumn, Order(FFilesSortAscending));
  TrackerView->header()->setSortIndicator(FTrackerSortColumn, Order(FTrackerSortAscending));
}

void TMainForm::RestoreLayout() {
  TWindowLayout layout(FSettings);
  layout.LoadSplitter(*FBandSplitter, "FilesWidth", "QueueWidth");
  layout.LoadSplitter(*FMainSplitter, "BandHeight", "TrackerHeight", "MessageLogHeight");
  for (const TKeptColumns& kept : KeptColumns(*this))
    layout.LoadColumns(kept.Key, *kept.View->header());
  layout.LoadSort("Files", *FilesList->header(), FFilesSortColumn, FFilesSortAscending);
  layout.LoadSort("Tracker", *TrackerView->header(), FTrackerSortColumn, FTrackerSortAscending);
  // Comes last because the indicators must show the sort fields as they stand after both loads.
  ShowSortIndicators();
}

// Splitters, keys and sort names must match those in RestoreLayout.
void TMainForm::SaveLayout() {
  TWindowLayout layout(FSettings);
  layout.SaveSplitter(*FBandSplitter, "FilesWidth", "QueueWidth");
  layout.SaveSplitter(*FMainSplitter, "BandHeight", "TrackerHeight", "MessageLogHeight");
  for (const TKeptColumns& kept : KeptColumns(*this))
    layout.SaveColumns(kept.Key, *kept.View->header());
  layout.SaveSort("Files", *FilesList->header(), FFilesSortColumn, FFilesSortAscending);
  layout.SaveSort("Tracker", *TrackerView->header(), FTrackerSortColumn, FTrackerSortAscending);
}
