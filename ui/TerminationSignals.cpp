#include "ui/TerminationSignals.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

int SignalPipe[2] = {-1, -1};
constexpr int CaughtSignals[] = {SIGTERM, SIGINT, SIGHUP};

void SetHandler(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int number : CaughtSignals)
    sigaction(number, &action, nullptr);
}

// Only async-signal-safe calls here: the window hears of it through the pipe.
void OnSignal(int number) {
  const int saved = errno;
  SetHandler(SIG_DFL);
  const char byte = static_cast<char>(number);
  [[maybe_unused]] ssize_t written = write(SignalPipe[1], &byte, 1);
  errno = saved;
}

} // namespace

TTerminationSignals::TTerminationSignals(QWidget& window) : FWindow(window) {
  if (pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    return;
  FNotifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, this);
  connect(FNotifier, &QSocketNotifier::activated, this, &TTerminationSignals::Received);
  FRetry.setInterval(100);
  FRetry.setSingleShot(true);
  connect(&FRetry, &QTimer::timeout, this, &TTerminationSignals::CloseWhenIdle);
  SetHandler(OnSignal);
}

TTerminationSignals::~TTerminationSignals() {
  SetHandler(SIG_DFL);
  for (int& end : SignalPipe) {
    if (end >= 0)
      close(end);
    end = -1;
  }
}

void TTerminationSignals::Received() {
  char buffer[16];
  while (read(SignalPipe[0], buffer, sizeof buffer) > 0) {
  }
  CloseWhenIdle();
}

void TTerminationSignals::CloseWhenIdle() {
  // A disabled window is in the middle of an exchange; a modal dialog runs
  // its own loop. Closing under either would pull the ground from under it.
  if (!FWindow.isEnabled() || QApplication::activeModalWidget() != nullptr) {
    FRetry.start();
    return;
  }
  FWindow.close();
}
