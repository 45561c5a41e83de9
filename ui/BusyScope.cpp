#include "ui/BusyScope.h"

#include "ui/Main.h"

TBusyScope::TBusyScope(TMainForm& form, const QString& status, Qt::CursorShape cursor)
    : FForm(form) {
  // Disabled before the status text processes pending events, so no queued
  // input can start a second exchange in between.
  FForm.setEnabled(false);
  FForm.setCursor(cursor);
  FForm.ShowStatus(status);
}

TBusyScope::~TBusyScope() {
  FForm.ShowStatus(QString());
  FForm.setEnabled(true);
  FForm.unsetCursor();
}
