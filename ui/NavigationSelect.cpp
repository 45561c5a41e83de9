/*
 * Filters a view's key presses so that a plain navigation key leaves its row selected. The filter
 * first sends the key to the view itself, then looks at where the current index ended up and
 * selects that row if it is not selected yet.
 */
#include "ui/NavigationSelect.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QKeyEvent>

namespace {

bool IsNavigationKey(int key) {
  switch (key) {
  case Qt::Key_Home:
  case Qt::Key_End:
  case Qt::Key_Up:
  case Qt::Key_Down:
  case Qt::Key_PageUp:
  case Qt::Key_PageDown:
    return true;
  default:
    return false;
  }
}

} // namespace

TNavigationSelect::TNavigationSelect(QAbstractItemView* view) : QObject(view), FView(view) {
  view->installEventFilter(this);
}

bool TNavigationSelect::eventFilter(QObject* watched, QEvent* event) {
  // The forwarded event passes through this filter again; the flag lets it reach the view instead
  // of recursing.
  if (FForwarding || event->type() != QEvent::KeyPress)
    return QObject::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  // Keypad keys carry this modifier, which must not count as a held key.
  const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
  // Ctrl moves without selecting and Shift extends: both keep their meaning.
  if (!IsNavigationKey(key->key()) || modifiers != Qt::NoModifier)
    return false;
  FForwarding = true;
  QCoreApplication::sendEvent(watched, event);
  FForwarding = false;
  QModelIndex current = FView->currentIndex();
  QItemSelectionModel* selection = FView->selectionModel();
  if (current.isValid() && selection && !selection->isRowSelected(current.row(), current.parent()))
    selection->select(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // The view has already handled the key; returning false would move it twice.
  return true;
}
