#pragma once

#include "net/BaseSocket.h"
#include "platform/Exception.h"

#include "ErrorOf.h"
#include "LoopbackPeer.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

// A TBaseSocket connected to a loopback peer that runs `script`. The socket
// goes first, so the peer's script sees the connection end.
struct ConnectedSocket {
  explicit ConnectedSocket(LoopbackPeer::Script script) : Peer(std::move(script)) {
    EXPECT_TRUE(Socket.Connect("127.0.0.1", Peer.Port(), 1));
    Socket.OnClose = [this](TBaseSocket&) { ++Closes; };
  }
  LoopbackPeer Peer;
  TBaseSocket Socket;
  int Closes = 0;
};

// Lets a test tell the peer's script when to go on.
class Gate {
public:
  void Open() {
    std::lock_guard<std::mutex> guard(FMutex);
    FOpen = true;
    FChanged.notify_all();
  }
  bool Wait(int timeoutMs = 5000) {
    std::unique_lock<std::mutex> guard(FMutex);
    return FChanged.wait_for(guard, std::chrono::milliseconds(timeoutMs), [this] { return FOpen; });
  }

private:
  std::mutex FMutex;
  std::condition_variable FChanged;
  bool FOpen = false;
};

// Makes the peer's close a reset, so the other side's sends soon fail.
inline void ResetOnClose(PeerConnection& peer) {
  linger hard{1, 0};
  setsockopt(peer.Fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
}

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
