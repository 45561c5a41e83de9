#include "ui/FileListModel.h"

#include "platform/FormatSize.h"
#include "ui/ImageList.h"
#include "ui/Strings.h"

#include <QDateTime>

#include <algorithm>
#include <numeric>

namespace {

const QIcon& RowIcon(TFileKind kind) {
  static const QIcon directory = StateImage(ImageDirectory);
  static const QIcon file = StateImage(ImageFile);
  return kind == TFileKind::Directory ? directory : file;
}

} // namespace

TFileListModel::TFileListModel(TCompare compare, QObject* parent)
    : QAbstractTableModel(parent), FCompare(std::move(compare)) {}

int TFileListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TFileListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : 3;
}

QString TFileListModel::ModifiedText(const TFileItem& item) {
  if (!item.Modified || IsWayUp(item))
    return {};
  return QDateTime::fromSecsSinceEpoch(*item.Modified).toString("yyyy-MM-dd HH:mm");
}

QVariant TFileListModel::data(const QModelIndex& index, int role) const {
  const TFileItem* item = index.isValid() ? Item(index.row()) : nullptr;
  if (!item)
    return {};
  switch (role) {
  case Qt::DisplayRole:
    if (index.column() == 0)
      return FromBytes(item->Name);
    if (index.column() == ModifiedColumn)
      return ModifiedText(*item);
    // The way up has no size of its own worth showing, listed or not.
    return IsWayUp(*item) ? QString() : FromBytes(FormatSize(item->Size));
  case Qt::DecorationRole:
    return index.column() == 0 ? QVariant(RowIcon(item->Kind)) : QVariant();
  case Qt::TextAlignmentRole:
    return index.column() == 1 ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
  default:
    return {};
  }
}

QVariant TFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal)
    return {};
  if (role == Qt::DisplayRole)
    return section == 0 ? QString("Name") : section == 1 ? QString("Size") : QString("Modified");
  if (role == Qt::TextAlignmentRole && section == 1)
    return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& index) const {
  if (!index.isValid())
    return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
}

const TFileItem* TFileListModel::Item(int row) const {
  if (row < 0 || static_cast<std::size_t>(row) >= FRows.size())
    return nullptr;
  return &FRows[static_cast<std::size_t>(row)];
}

int TFileListModel::FindRow(const std::string& name) const {
  auto found = std::find_if(FRows.begin(), FRows.end(),
                            [&](const TFileItem& item) { return item.Name == name; });
  return found == FRows.end() ? -1 : static_cast<int>(found - FRows.begin());
}

void TFileListModel::Clear() {
  if (FRows.empty())
    return;
  beginResetModel();
  // Gives the memory back: a huge listing must not stay resident once left.
  TRows().swap(FRows);
  endResetModel();
}

bool TFileListModel::Less(const TFileItem& a, const TFileItem& b) const {
  bool upA = IsWayUp(a), upB = IsWayUp(b);
  if (upA || upB)
    return upA && !upB;
  return FCompare(a, b) < 0;
}

void TFileListModel::AddSorted(std::vector<TFileItem> entries) {
  if (entries.empty())
    return;
  auto less = [this](const TFileItem& a, const TFileItem& b) { return Less(a, b); };
  SortBatch(entries);
  if (FRows.empty() || !less(entries.front(), FRows.back())) {
    // In order after the last row: a plain append, as most of a sorted listing is.
    int first = static_cast<int>(FRows.size());
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(entries.size()) - 1);
    FRows.insert(FRows.end(), std::make_move_iterator(entries.begin()),
                 std::make_move_iterator(entries.end()));
    endInsertRows();
    return;
  }
  // Merged in place, shown rows first among equals: a second copy of a huge
  // listing would double its peak memory.
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  const QModelIndexList before = persistentIndexList();
  // Each shown row moves down by the number of new rows that sort before it.
  std::vector<int> newRows;
  newRows.reserve(static_cast<std::size_t>(before.size()));
  for (const QModelIndex& index : before) {
    const TFileItem& shown = FRows[static_cast<std::size_t>(index.row())];
    auto firstNotBefore = std::partition_point(
        entries.begin(), entries.end(), [&](const TFileItem& entry) { return less(entry, shown); });
    newRows.push_back(index.row() + static_cast<int>(firstNotBefore - entries.begin()));
  }
  const auto middle = static_cast<std::ptrdiff_t>(FRows.size());
  FRows.insert(FRows.end(), std::make_move_iterator(entries.begin()),
               std::make_move_iterator(entries.end()));
  std::inplace_merge(FRows.begin(), FRows.begin() + middle, FRows.end(), less);
  QModelIndexList after;
  after.reserve(before.size());
  for (qsizetype n = 0; n < before.size(); ++n)
    after.append(index(newRows[static_cast<std::size_t>(n)], before[n].column()));
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TFileListModel::SortBatch(std::vector<TFileItem>& entries) const {
  auto less = [this](const TFileItem& a, const TFileItem& b) { return Less(a, b); };
  // Directories and files apart first, in their order of arrival: a server
  // that sorts by name mixes the two, so neither part alone needs sorting,
  // and checking costs one comparison per entry instead of a full sort.
  std::vector<TFileItem> directories;
  auto files = entries.begin();
  for (TFileItem& entry : entries) {
    if (entry.Kind == TFileKind::Directory) {
      directories.push_back(std::move(entry));
    } else {
      if (&*files != &entry) // a string moved onto itself would empty
        *files = std::move(entry);
      ++files;
    }
  }
  entries.erase(files, entries.end());
  entries.insert(entries.begin(), std::make_move_iterator(directories.begin()),
                 std::make_move_iterator(directories.end()));
  const auto middle = entries.begin() + static_cast<std::ptrdiff_t>(directories.size());
  std::vector<TFileItem>().swap(directories); // not kept through the merge below
  for (auto [first, last] : {std::pair(entries.begin(), middle), std::pair(middle, entries.end())})
    if (!std::is_sorted(first, last, less))
      std::stable_sort(first, last, less);
  // The comparison never ranks a directory and a file equal, so joining the
  // parts keeps the order a stable sort of the whole would give.
  if (middle == entries.begin() || middle == entries.end() || !less(*middle, *(middle - 1)))
    return;
  if (less(entries.back(), entries.front()))
    std::rotate(entries.begin(), middle, entries.end()); // every file before every directory
  else
    std::inplace_merge(entries.begin(), middle, entries.end(), less);
}

void TFileListModel::Resort() {
  if (FRows.size() < 2)
    return;
  std::vector<int> order(FRows.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
    return Less(FRows[static_cast<std::size_t>(a)], FRows[static_cast<std::size_t>(b)]);
  });
  TRows sorted;
  std::vector<int> oldToNew(FRows.size());
  for (std::size_t n = 0; n < order.size(); ++n) {
    oldToNew[static_cast<std::size_t>(order[n])] = static_cast<int>(n);
    sorted.push_back(std::move(FRows[static_cast<std::size_t>(order[n])]));
  }
  Reorder(std::move(sorted), oldToNew);
}

void TFileListModel::Reorder(TRows rows, const std::vector<int>& oldToNew) {
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  FRows = std::move(rows);
  const QModelIndexList before = persistentIndexList();
  QModelIndexList after;
  after.reserve(before.size());
  for (const QModelIndex& index : before)
    after.append(this->index(oldToNew[static_cast<std::size_t>(index.row())], index.column()));
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void TFileListModel::EnsureWayUp() {
  if (!FRows.empty() && IsWayUp(FRows.front()))
    return;
  beginInsertRows(QModelIndex(), 0, 0);
  FRows.insert(FRows.begin(), TFileItem{TFileKind::Directory, "..", 0});
  endInsertRows();
}
