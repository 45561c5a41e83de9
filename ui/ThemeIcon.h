#pragma once

#include <QIcon>
#include <QString>

// The desktop theme's icon `themeName`, or our own picture `ownName` (one of
// ui/icons/*.svg) where the theme has none.
QIcon ThemeIcon(const QString& themeName, const QString& ownName);
