#pragma once

#include "LoopbackPeer.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Peers on 127.0.0.1, each serving connections at once, that count the
// connections open at the same time. A connection counts from its accept
// until its session calls `done` (or returns).
class CountingPeers {
public:
  using Session = std::function<void(PeerConnection&, const std::function<void()>& done)>;

  CountingPeers(int count, Session session) : FSession(std::move(session)) {
    for (int i = 0; i < count; ++i) {
      Peers.push_back(std::make_unique<LoopbackPeer>([this](PeerConnection& c) { Serve(c); }));
      Peers.back()->SetConcurrent(true);
    }
  }

  // "127.0.0.1:port" of each peer, in order.
  std::vector<std::string> Addresses() const {
    std::vector<std::string> addresses;
    for (const auto& peer : Peers)
      addresses.push_back("127.0.0.1:" + std::to_string(peer->Port()));
    return addresses;
  }
  int Accepted() const {
    int accepted = 0;
    for (const auto& peer : Peers)
      accepted += peer->Accepted();
    return accepted;
  }

  std::atomic<int> Open{0}, Most{0};
  std::vector<std::unique_ptr<LoopbackPeer>> Peers;

private:
  void Serve(PeerConnection& c) {
    const int now = ++Open;
    int seen = Most.load();
    while (now > seen && !Most.compare_exchange_weak(seen, now)) {
    }
    bool counted = true;
    const std::function<void()> done = [&] {
      if (counted)
        --Open;
      counted = false;
    };
    FSession(c, done);
    done();
  }

  Session FSession;
};
