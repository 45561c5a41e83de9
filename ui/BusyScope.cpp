#include "ui/BusyScope.h"

#include "net/BaseSocket.h"
#include "ui/Main.h"

#include <exception>

TBusyScope::TBusyScope(TMainForm& form, const QString& status, Qt::CursorShape cursor)
    : FForm(form) {
  // Disabled before the status text processes pending events, so no queued
  // input can start a second exchange in between.
  FForm.setEnabled(false);
  FForm.FCancelRequested = false;
  FForm.setCursor(cursor);
  FForm.ShowStatus(status);
}

TBusyScope::~TBusyScope() {
  // Closed only when the cancel ended the exchange: the server may still be
  // answering the cancelled command, so the connection is of no further use.
  const bool cancelled = FForm.FCancelRequested && std::uncaught_exceptions() > 0;
  FForm.FCancelRequested = false;
  if (cancelled && FConnection)
    FConnection->Close();
  FForm.ShowStatus(QString());
  FForm.setEnabled(true);
  FForm.unsetCursor();
}
