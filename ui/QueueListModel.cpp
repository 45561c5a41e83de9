/*
 * Keeps a list of job snapshots in FRows and shows it as a Qt table, formatting a cell only when a
 * view asks for it. An update first checks that each listed job has something to show, then takes
 * out the rows whose jobs have gone, then walks the new order once to refresh and insert rows. If
 * the kept rows have changed places among themselves, that walk gives up and the whole table is
 * reset instead.
 */
#include "ui/QueueListModel.h"

#include "net/TextTokens.h"
#include "platform/FormatSize.h"
#include "ui/ImageList.h"
#include "ui/QueueTexts.h"
#include "ui/Strings.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace {

// In the order of TColumn, since headerData indexes it by column number: a new column needs its
// entry at the same place.
const char* const Headers[] = {"Name", "Size", "Progress", "Speed", "Status", "Server"};

std::unordered_set<TJobId> IdsOf(const std::vector<TJobView>& rows) {
  std::unordered_set<TJobId> ids;
  ids.reserve(rows.size());
  for (const TJobView& row : rows)
    ids.insert(row.Id);
  return ids;
}

} // namespace

TQueueListModel::TQueueListModel(QObject* parent) : QAbstractTableModel(parent) {}

int TQueueListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(FRows.size());
}

int TQueueListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

const TJobView* TQueueListModel::Job(int row) const {
  if (row < 0 || row >= static_cast<int>(FRows.size()))
    return nullptr;
  return &FRows[static_cast<size_t>(row)];
}

QString TQueueListModel::CellText(const TJobView& job, int column) {
  switch (column) {
  // A folder job's row: the folder's name with a "/", and no size of its own.
  case ColName:
    return FromBytes(job.Item.RemoteName) + (job.Item.IsFolder() ? "/" : "");
  case ColSize:
    return job.Item.IsFolder() ? QString() : FromBytes(FormatSize(job.Item.Size));
  case ColSpeed:
    return job.State == TJobState::Running ? RateText(job.Rate) : QString();
  case ColStatus:
    return JobStatusText(job);
  case ColServer:
    return ServerText(job.Item);
  default:
    return {};
  }
}

int TQueueListModel::ProgressValue(const TJobView& job) {
  switch (job.State) {
  case TJobState::Running:
    // A total of 0 means the size is not known, and must not reach the division below.
    if (job.BytesTotal == 0)
      return BusyBar;
    // 1500 of 4000 bytes give 37, the fraction cut off; more bytes than the total still give 100.
    return static_cast<int>(std::min<uint64_t>(job.BytesDone * 100 / job.BytesTotal, 100));
  case TJobState::Done:
    return 100;
  default:
    return NoBar;
  }
}

QVariant TQueueListModel::data(const QModelIndex& index, int role) const {
  const TJobView* job = Job(index.row());
  if (!job || index.column() < 0 || index.column() >= ColumnCount)
    return {};
  switch (role) {
  case Qt::DisplayRole:
    return CellText(*job, index.column());
  case Qt::ToolTipRole:
    if (index.column() != ColStatus)
      return {};
    if (!job->LeftOut.empty())
      return JobStatusText(*job) + "\n" + LeftOutText(job->LeftOut);
    return JobStatusText(*job);
  case ProgressRole:
    return index.column() == ColProgress ? QVariant(ProgressValue(*job)) : QVariant();
  case Qt::DecorationRole:
    if (index.column() != ColName)
      return {};
    return StateImage(job->Item.IsDownload() ? ImageDownload : ImageUpload);
  case Qt::TextAlignmentRole:
    if (index.column() == ColSize || index.column() == ColSpeed)
      return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    return {};
  default:
    return {};
  }
}

QVariant TQueueListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
    return {};
  if (role == Qt::DisplayRole)
    return QString(Headers[section]);
  if (role == Qt::TextAlignmentRole && (section == ColSize || section == ColSpeed))
    return QVariant(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

Qt::ItemFlags TQueueListModel::flags(const QModelIndex& index) const {
  if (!index.isValid())
    return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void TQueueListModel::SetRows(const std::vector<TJobView>& rows) {
  std::vector<TJobId> order;
  order.reserve(rows.size());
  for (const TJobView& row : rows)
    order.push_back(row.Id);
  // Each id has its view here, so Update cannot refuse and its result is not looked at.
  Update(order, rows);
}

bool TQueueListModel::Update(const std::vector<TJobId>& order, const std::vector<TJobView>& views) {
  // Pointers into views, good only during this call. Of two views with one id the first counts.
  std::unordered_map<TJobId, const TJobView*> fresh;
  fresh.reserve(views.size());
  for (const TJobView& view : views)
    fresh.emplace(view.Id, &view);
  const std::unordered_set<TJobId> old = IdsOf(FRows);
  // Checked before any row is touched, so a refusal leaves the table as it was and the at()
  // lookups in InsertNew and ResetTo find their ids.
  if (std::any_of(order.begin(), order.end(),
                  [&](TJobId id) { return !old.count(id) && !fresh.count(id); }))
    return false;
  RemoveGone(order);
  InsertNew(order, fresh);
  return true;
}

// Working backwards keeps the numbers of the rows still to be looked at. With jobs 1 2 3 4 5 and
// an order of 1 4, row 4 goes first, then rows 1 to 2 in one step.
void TQueueListModel::RemoveGone(const std::vector<TJobId>& order) {
  const std::unordered_set<TJobId> kept(order.begin(), order.end());
  // From the end, one removal per run of gone rows.
  for (int last = static_cast<int>(FRows.size()) - 1; last >= 0;) {
    if (kept.count(FRows[static_cast<size_t>(last)].Id)) {
      --last;
      continue;
    }
    int first = last;
    while (first > 0 && !kept.count(FRows[static_cast<size_t>(first - 1)].Id))
      --first;
    // Qt must hear of the removal before the rows go, to move its selection along. Its range
    // includes last, while erase stops before its end, hence the + 1.
    beginRemoveRows({}, first, last);
    FRows.erase(FRows.begin() + first, FRows.begin() + last + 1);
    endRemoveRows();
    last = first - 1;
  }
}

// Here at walks the rows shown and next the wanted order. With jobs 1 4 and an order of 1 2 3 4,
// job 1 matches, 2 and 3 go in as rows 1 to 2, and both positions become 3, where 4 matches.
// RemoveGone must have run: a gone row left in place would keep the rows behind it from matching.
void TQueueListModel::InsertNew(const std::vector<TJobId>& order, const TFresh& fresh) {
  const std::unordered_set<TJobId> old = IdsOf(FRows);
  // The span of refreshed rows, announced once at the end. Insertions happen behind it, so its row
  // numbers stay right; untouched rows inside it are merely read again.
  int firstChanged = -1, lastChanged = -1;
  size_t at = 0;
  for (size_t next = 0; next < order.size();) {
    if (at < FRows.size() && FRows[at].Id == order[next]) {
      if (auto it = fresh.find(order[next]); it != fresh.end()) {
        FRows[at] = *it->second;
        if (firstChanged < 0)
          firstChanged = static_cast<int>(at);
        lastChanged = static_cast<int>(at);
      }
      ++at;
      ++next;
      continue;
    }
    if (old.count(order[next])) {
      // The engine moved a row: no insertion keeps the order, so start over.
      ResetTo(order, fresh);
      // The reset makes the views read everything again, so the pending span needs no signal.
      return;
    }
    size_t end = next;
    while (end < order.size() && !old.count(order[end]))
      ++end;
    const int first = static_cast<int>(at);
    beginInsertRows({}, first, first + static_cast<int>(end - next) - 1);
    std::vector<TJobView> added;
    added.reserve(end - next);
    for (size_t k = next; k < end; ++k)
      added.push_back(*fresh.at(order[k]));
    FRows.insert(FRows.begin() + static_cast<std::ptrdiff_t>(at),
                 std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    endInsertRows();
    at += end - next;
    next = end;
  }
  if (firstChanged >= 0)
    emit dataChanged(index(firstChanged, 0), index(lastChanged, ColumnCount - 1));
}

// A job with a new view takes it; the others carry over the row they had, found by id through
// where.
void TQueueListModel::ResetTo(const std::vector<TJobId>& order, const TFresh& fresh) {
  std::unordered_map<TJobId, size_t> where;
  where.reserve(FRows.size());
  for (size_t row = 0; row < FRows.size(); ++row)
    where.emplace(FRows[row].Id, row);
  std::vector<TJobView> rows;
  rows.reserve(order.size());
  for (const TJobId id : order) {
    const auto it = fresh.find(id);
    if (it != fresh.end())
      rows.push_back(*it->second);
    else
      rows.push_back(std::move(FRows[where.at(id)]));
  }
  beginResetModel();
  FRows = std::move(rows);
  endResetModel();
}
