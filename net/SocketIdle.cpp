#include "net/SocketIdle.h"

namespace {
// Per thread: the workers' sockets never call the window.
thread_local TSocketIdle ThreadIdle;
} // namespace

void SetSocketIdle(TSocketIdle idle) {
  ThreadIdle = std::move(idle);
}

bool HasSocketIdle() {
  return static_cast<bool>(ThreadIdle);
}

void RunSocketIdle() {
  if (ThreadIdle && !ThreadIdle())
    throw TCancelled();
}
