/*
 * Paints a caption cut to the width at hand: paintEvent() draws what ShownText() works out afresh
 * each time, while the label keeps the full text.
 */
#include "ui/ElidedLabel.h"

#include <QPainter>
#include <QStyle>

namespace {
const QString PathSeparator = QStringLiteral(": ");
} // namespace

TElidedLabel::TElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  SetCaption(text);
}

void TElidedLabel::SetCaption(const QString& text) {
  setText(text);
  setToolTip(text);
  update();
}

QString TElidedLabel::ShownText() const {
  const QFontMetrics metrics = fontMetrics();
  const int room = contentsRect().width();
  QString whole = text();
  if (metrics.horizontalAdvance(whole) <= room)
    return whole;
  const qsizetype split = whole.indexOf(PathSeparator);
  if (split < 0)
    return metrics.elidedText(whole, Qt::ElideRight, room);
  // For "Folder: /home/me/files" this is "Folder: ", kept whole; only the path behind it loses its
  // middle.
  const QString fixed = whole.left(split + PathSeparator.size());
  const int left = room - metrics.horizontalAdvance(fixed);
  // Too narrow for the fixed part and a few letters of the path.
  if (left < metrics.horizontalAdvance(QStringLiteral("/…/")))
    return metrics.elidedText(whole, Qt::ElideRight, room);
  return fixed + metrics.elidedText(whole.mid(fixed.size()), Qt::ElideMiddle, left);
}

QSize TElidedLabel::sizeHint() const {
  return {0, QLabel::sizeHint().height()};
}

// Zero width here as well as in sizeHint(): a layout does not shrink a widget below its minimum
// hint, and QLabel's own follows the text.
QSize TElidedLabel::minimumSizeHint() const {
  return {0, QLabel::minimumSizeHint().height()};
}

void TElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  drawFrame(&painter);
  style()->drawItemText(&painter, contentsRect(), Qt::AlignLeft | Qt::AlignVCenter, palette(),
                        isEnabled(), ShownText(), foregroundRole());
}
