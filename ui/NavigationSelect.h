#pragma once

#include <QObject>

class QAbstractItemView;

// Home, End, the arrows and the page keys select the row they land on, also
// when it already was the current row (a list view otherwise moves the
// focus frame only, and leaves a current row that was never selected as it is).
class TNavigationSelect : public QObject {
public:
  explicit TNavigationSelect(QAbstractItemView* view);
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  QAbstractItemView* FView;
  bool FForwarding = false;
};
