#pragma once

#include <QStyledItemDelegate>

// Draws the progress cell of a queue view as a bar: the share in percent
// from the model's progress role, a moving bar for a busy job without a
// known size, and the plain cell otherwise.
class TProgressDelegate : public QStyledItemDelegate {
public:
  TProgressDelegate(int role, QObject* parent = nullptr)
      : QStyledItemDelegate(parent), FRole(role) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;

private:
  int FRole;
};
