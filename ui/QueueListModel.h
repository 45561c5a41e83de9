#pragma once

#include "queue/TransferQueue.h"

#include <QAbstractTableModel>

#include <unordered_map>
#include <vector>

// The rows of a queue view: snapshots of the engine's jobs, replaced as a
// whole on each tick of the view's clock. Rows that stay keep their place,
// selection and current row; texts are made when the view asks for them.
class TQueueListModel : public QAbstractTableModel {
public:
  enum TColumn { ColName, ColSize, ColProgress, ColSpeed, ColStatus, ColServer, ColumnCount };
  // The share done in percent for the progress cell; NoBar when the job
  // shows none, BusyBar when it runs without a known size.
  static constexpr int ProgressRole = Qt::UserRole + 1;
  static constexpr int NoBar = -1;
  static constexpr int BusyBar = -2;

  explicit TQueueListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // The new snapshot, in its own order. Rows whose job has gone are
  // removed and new jobs inserted where the snapshot has them; the rows in
  // between are updated in place.
  void SetRows(const std::vector<TJobView>& rows);
  // The jobs of `order`, in that order, from the views of the rows that
  // changed: the other rows keep what they show. False, and nothing done,
  // when a job new to the list has no view among them.
  bool Update(const std::vector<TJobId>& order, const std::vector<TJobView>& views);
  const std::vector<TJobView>& Rows() const { return FRows; }
  // The job of a row; null outside the rows.
  const TJobView* Job(int row) const;

  // A cell's text, as the view shows it.
  static QString CellText(const TJobView& job, int column);
  // The value of ProgressRole for a job.
  static int ProgressValue(const TJobView& job);

private:
  using TFresh = std::unordered_map<TJobId, const TJobView*>;

  void RemoveGone(const std::vector<TJobId>& order);
  void InsertNew(const std::vector<TJobId>& order, const TFresh& fresh);
  void ResetTo(const std::vector<TJobId>& order, const TFresh& fresh);

  std::vector<TJobView> FRows;
};
