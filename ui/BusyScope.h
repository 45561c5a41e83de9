#pragma once

#include <QString>
#include <Qt>

class TBaseSocket;
class TMainForm;

// The busy rule for a network exchange on the GUI thread: status text shown,
// window disabled, cursor set; on leaving, also by an error, status cleared,
// window enabled, cursor restored. Escape meanwhile cancels the exchange.
class TBusyScope {
public:
  TBusyScope(TMainForm& form, const QString& status, Qt::CursorShape cursor);
  ~TBusyScope();
  TBusyScope(const TBusyScope&) = delete;
  TBusyScope& operator=(const TBusyScope&) = delete;

  // The connection the exchange runs on: a cancelled exchange closes it.
  void CloseOnCancel(TBaseSocket& connection) { FConnection = &connection; }

private:
  TMainForm& FForm;
  TBaseSocket* FConnection = nullptr;
};

// Arrow with a small hourglass (tracker fetches, connects, URL opens) and the
// plain hourglass (file list refresh, the letter).
constexpr Qt::CursorShape BackgroundCursor = Qt::BusyCursor;
constexpr Qt::CursorShape HourglassCursor = Qt::WaitCursor;
