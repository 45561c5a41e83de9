#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

// Listens on 127.0.0.1; serves `reply` to one connection after its request line.
class OneShotTracker {
public:
  explicit OneShotTracker(std::string reply) : FReply(std::move(reply)) {
    FListener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (FListener < 0 || bind(FListener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(FListener, 1) != 0 ||
        getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      std::perror("bench tracker: listen");
      std::exit(1);
    }
    FPort = ntohs(address.sin_port);
    FThread = std::thread([this] { Serve(); });
  }
  ~OneShotTracker() {
    FThread.join();
    close(FListener);
  }
  OneShotTracker(const OneShotTracker&) = delete;
  OneShotTracker& operator=(const OneShotTracker&) = delete;
  int Port() const { return FPort; }

private:
  void Serve() {
    int connection = accept(FListener, nullptr, nullptr);
    if (connection < 0)
      return;
    char c = 0;
    while (read(connection, &c, 1) == 1 && c != '\n') {
    }
    for (std::size_t sent = 0; sent < FReply.size();) {
      ssize_t n = send(connection, FReply.data() + sent, FReply.size() - sent, MSG_NOSIGNAL);
      if (n <= 0)
        break;
      sent += static_cast<std::size_t>(n);
    }
    close(connection);
  }

  std::string FReply;
  int FListener = -1;
  int FPort = 0;
  std::thread FThread;
};
