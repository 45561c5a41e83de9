/*
 * Looks up a theme icon, falling back to a built-in SVG resource.
 */
#include "ui/ThemeIcon.h"

QIcon ThemeIcon(const QString& themeName, const QString& ownName) {
  return QIcon::fromTheme(themeName, QIcon(QStringLiteral(":/icons/%1.svg").arg(ownName)));
}
