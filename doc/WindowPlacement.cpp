/*
 * Stores a window's restored rectangle and a maximised flag as integers in one settings section,
 * and applies them again with the current geometry as the fallback.
 */
#include "doc/WindowPlacement.h"

#include "platform/IniFile.h"

#include <QRect>
#include <QWidget>

namespace {
const char* const WindowSection = "Window";
}

void SaveWindowPlacement(QWidget& window, TIniFile& settings) {
  // normalGeometry() is the restored rectangle also while maximised or
  // minimised; it is empty for a widget that is not a window.
  const QRect normal = window.normalGeometry();
  // Leaving before the first write keeps an earlier stored placement intact.
  if (!window.isWindow() || !normal.isValid())
    return;
  // A window minimised while maximised carries both flags and is stored as 0.
  const bool maximised = window.isMaximized() && !window.isMinimized();
  settings.WriteInteger(WindowSection, "State", maximised ? 1 : 0);
  settings.WriteInteger(WindowSection, "Width", normal.width());
  settings.WriteInteger(WindowSection, "Height", normal.height());
  settings.WriteInteger(WindowSection, "Left", normal.left());
  settings.WriteInteger(WindowSection, "Top", normal.top());
}

void LoadWindowPlacement(QWidget& window, TIniFile& settings) {
  QRect bounds = window.geometry();
  bounds.setWidth(settings.ReadInteger(WindowSection, "Width", bounds.width()));
  bounds.setHeight(settings.ReadInteger(WindowSection, "Height", bounds.height()));
  // Moving keeps the size; setLeft would alter the width just read.
  bounds.moveLeft(settings.ReadInteger(WindowSection, "Left", bounds.left()));
  bounds.moveTop(settings.ReadInteger(WindowSection, "Top", bounds.top()));
  // Applied before maximising, so the window has this rectangle to return to.
  window.setGeometry(bounds);
  if (settings.ReadInteger(WindowSection, "State", 0) != 0)
    window.setWindowState((window.windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
}
