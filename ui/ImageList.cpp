/*
 * Paints the small state icons at run time and keeps them in a cache: the first request for a kind
 * draws it, later requests return the stored QIcon.
 */
#include "ui/ImageList.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>

namespace {

// Drawn rather than loaded, so the program carries no image files.
QPixmap Draw(TStateImage index) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::black, 1));
  switch (index) {
  case ImageDirectory:
    p.setBrush(QColor(240, 200, 80));
    p.drawRect(1, 4, 14, 10);
    p.drawRect(1, 2, 6, 2);
    break;
  case ImageFile:
    p.setBrush(Qt::white);
    p.drawRect(3, 1, 10, 14);
    p.drawLine(5, 5, 11, 5);
    p.drawLine(5, 8, 11, 8);
    p.drawLine(5, 11, 11, 11);
    break;
  case ImageUpload:
  case ImageDownload: {
    bool up = index == ImageUpload;
    p.setBrush(up ? QColor(60, 160, 60) : QColor(60, 100, 200));
    QPainterPath arrow;
    // For an upload the tip is at y 1 and the tail at y 15; a download swaps the two, so one path
    // serves both arrows.
    int tip = up ? 1 : 15, base = 8, tail = up ? 15 : 1;
    arrow.moveTo(8, tip);
    arrow.lineTo(15, base);
    arrow.lineTo(11, base);
    arrow.lineTo(11, tail);
    arrow.lineTo(5, tail);
    arrow.lineTo(5, base);
    arrow.lineTo(1, base);
    arrow.closeSubpath();
    p.drawPath(arrow);
    break;
  }
  }
  return pixmap;
}

} // namespace

QIcon StateImage(TStateImage index) {
  // Indexed by the enum value, so the size has to cover the largest, 3. An entry stays null until
  // it is first asked for.
  static std::array<QIcon, 4> images;
  QIcon& image = images[static_cast<std::size_t>(index)];
  if (image.isNull())
    image = QIcon(Draw(index));
  return image;
}
