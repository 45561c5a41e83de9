/*
 * Copies the palette's active colours over its disabled ones, so that disabling a widget does not
 * change its look.
 */
#include "ui/StatusBarLook.h"

#include <QPalette>
#include <QStatusBar>
#include <QWidget>

void KeepEnabledLook(QWidget* widget) {
  widget->setBackgroundRole(QPalette::Window);
  widget->setForegroundRole(QPalette::WindowText);
  // A copy, which takes effect only through setPalette below.
  QPalette palette = widget->palette();
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::Highlight,
                                   QPalette::HighlightedText, QPalette::Base, QPalette::Window})
    palette.setColor(QPalette::Disabled, role, palette.color(QPalette::Active, role));
  widget->setPalette(palette);
}

void MakeStatusBarReadable(QStatusBar* bar) {
  KeepEnabledLook(bar);
  // Without this the bar would not fill its background itself.
  bar->setAutoFillBackground(true);
}
