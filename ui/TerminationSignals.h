#pragma once

#include <QObject>
#include <QTimer>

class QSocketNotifier;
class QWidget;

// SIGTERM, SIGINT and SIGHUP close the window as "Exit" does, so that the
// settings are written (a desktop ends its programs with SIGTERM at log-out).
// The close waits until no exchange and no dialog holds the window; a second
// signal ends the program at once.
class TTerminationSignals : public QObject {
  Q_OBJECT

public:
  explicit TTerminationSignals(QWidget& window);
  ~TTerminationSignals() override;

private:
  void Received();
  void CloseWhenIdle();

  QWidget& FWindow;
  QSocketNotifier* FNotifier = nullptr;
  QTimer FRetry;
};
