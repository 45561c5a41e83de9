#include "ui/BusyScope.h"

#include "ui/Main.h"

TBusyScope::TBusyScope(TMainForm& form, const QString& status, Qt::CursorShape cursor)
    : FForm(form) {
  FForm.ShowStatus(status);
  FForm.setEnabled(false);
  FForm.setCursor(cursor);
}

TBusyScope::~TBusyScope() {
  FForm.ShowStatus(QString());
  FForm.setEnabled(true);
  FForm.unsetCursor();
}
