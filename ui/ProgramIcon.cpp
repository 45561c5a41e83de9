/*
 * Draws the SVG resource onto one transparent pixmap per size and gathers them in an icon, which
 * stays empty if the picture cannot be loaded.
 */
#include "ui/ProgramIcon.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

QIcon ProgramIcon() {
  QSvgRenderer picture(QStringLiteral(":/quillfen-client.svg"));
  QIcon icon;
  if (!picture.isValid())
    return icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(size, size);
    // A new pixmap has undefined content, so it is cleared before drawing.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    picture.render(&painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}
