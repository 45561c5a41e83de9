#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

// A listening socket on a port of 127.0.0.1 that the system picks; `type`
// may add SOCK_NONBLOCK. Ends the benchmark when none can be had.
inline int ListenOnLoopback(int backlog, int& port, int type = SOCK_STREAM) {
  int fd = socket(AF_INET, type, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(fd, backlog) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::perror("bench: listen");
    std::exit(1);
  }
  port = ntohs(address.sin_port);
  return fd;
}

// Listens on 127.0.0.1; serves `reply` to one connection after its request line.
class OneShotTracker {
public:
  explicit OneShotTracker(std::string reply) : FReply(std::move(reply)) {
    FListener = ListenOnLoopback(1, FPort);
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
