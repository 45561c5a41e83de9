/*
 * Draws a list cell and, where the model supplies a value under FRole, a progress bar on top of
 * it. A missing value counts as NoBar and leaves the plain cell; BusyBar gives a bar without a
 * percentage.
 */
#include "ui/ProgressDelegate.h"

#include "ui/QueueListModel.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionProgressBar>

void TProgressDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const {
  const QVariant value = index.data(FRole);
  const int percent = value.isValid() ? value.toInt() : TQueueListModel::NoBar;
  // The cell goes first, so its background and selection lie under the bar.
  QStyledItemDelegate::paint(painter, option, index);
  if (percent == TQueueListModel::NoBar)
    return;
  QStyleOptionProgressBar bar;
  bar.rect = option.rect.adjusted(1, 1, -1, -1);
  bar.state = option.state | QStyle::State_Horizontal;
  bar.direction = option.direction;
  bar.fontMetrics = option.fontMetrics;
  bar.palette = option.palette;
  bar.minimum = 0;
  // A busy bar has no maximum: the style draws it as activity.
  bar.maximum = percent == TQueueListModel::BusyBar ? 0 : 100;
  // A value of 40 fills 40 of 100 and reads "40%".
  bar.progress = percent == TQueueListModel::BusyBar ? 0 : percent;
  bar.textVisible = percent != TQueueListModel::BusyBar;
  bar.text = QString("%1%").arg(bar.progress);
  bar.textAlignment = Qt::AlignCenter;
  const QWidget* widget = option.widget;
  // The view's own style is preferred, so the bar matches it; without a widget the application's
  // style is used.
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ProgressBar, &bar, painter, widget);
}
