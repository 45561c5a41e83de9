#pragma once

// Reading the rows of the main window's tracker view.

#include "ui/Main.h"

#include <QStringList>
#include <QTreeWidget>

// The texts of one column, top to bottom.
inline QStringList TrackerColumn(const TMainForm& form, int column) {
  QStringList texts;
  for (int i = 0; i < form.TrackerView->topLevelItemCount(); ++i)
    texts << form.TrackerView->topLevelItem(i)->text(column);
  return texts;
}
