#pragma once

#include "platform/Exception.h"

#include <functional>

// What the sockets of one thread do while they wait: the window's thread
// installs a callback that repaints. The callback returning false cancels
// the exchange: the wait raises TCancelled.
using TSocketIdle = std::function<bool()>;

// A wait runs at most this long between two calls of the callback.
constexpr int SocketIdleIntervalMs = 50;

class TCancelled : public Exception {
public:
  TCancelled() : Exception("Cancelled") {}
};

// Installs the calling thread's callback; an empty one removes it.
void SetSocketIdle(TSocketIdle idle);
bool HasSocketIdle();
// Calls the calling thread's callback, if any; raises TCancelled when it
// asks to cancel.
void RunSocketIdle();
