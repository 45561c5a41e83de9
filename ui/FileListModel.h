#pragma once

#include "net/FileItem.h"

#include <QAbstractTableModel>

#include <deque>
#include <functional>
#include <vector>

// The rows of the file view: the parsed listing entries themselves, kept in
// the order of a comparison the window owns. A row costs its TFileItem and
// nothing else; texts and icons are made when the view asks for them.
class TFileListModel : public QAbstractTableModel {
public:
  // Negative, zero or positive, as the file view's sort state says; a
  // directory and a file are never equal.
  using TCompare = std::function<int(const TFileItem&, const TFileItem&)>;
  // Rows grow in blocks: a vector's reallocation would hold the old and the
  // new copy of a huge listing at once.
  using TRows = std::deque<TFileItem>;

  explicit TFileListModel(TCompare compare, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // The record of a row; null outside the rows.
  const TFileItem* Item(int row) const;
  // The first row with this name, -1 when none.
  int FindRow(const std::string& name) const;
  void Clear();
  // Sorts the entries and merges them into the rows; selections and the
  // current row move with their records.
  void AddSorted(std::vector<TFileItem> entries);
  // Sorts every row again after the comparison has changed.
  void Resort();
  // Adds the way up (a ".." directory row) unless one is listed.
  void EnsureWayUp();
  // The row's time in the local zone ("2024-01-31 12:00"); empty when unknown.
  static QString ModifiedText(const TFileItem& item);
  // The way up sorts before every other row in either direction.
  static bool IsWayUp(const TFileItem& item) {
    return item.Kind == TFileKind::Directory && item.Name.size() == 2 && item.Name == "..";
  }

private:
  bool Less(const TFileItem& a, const TFileItem& b) const;
  // Sorts a batch by Less, as a stable sort would.
  void SortBatch(std::vector<TFileItem>& entries) const;
  // Replaces the rows by `rows`; row i of the old order is row oldToNew[i] now.
  void Reorder(TRows rows, const std::vector<int>& oldToNew);

  TCompare FCompare;
  TRows FRows;
};
