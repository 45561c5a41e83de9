#include "LoopbackPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace {

sockaddr_in MakeAddress(const std::string& host, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, host.c_str(), &address.sin_addr);
  return address;
}

bool WaitFd(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  return poll(&p, 1, timeoutMs) > 0;
}

} // namespace

PeerConnection::~PeerConnection() {
  Close();
}

void PeerConnection::Close() {
  if (FFd != -1) {
    close(FFd);
    FFd = -1;
  }
}

void PeerConnection::Send(const std::string& bytes) {
  std::size_t sent = 0;
  while (FFd != -1 && sent < bytes.size()) {
    ssize_t n = send(FFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0)
      return;
    sent += static_cast<std::size_t>(n);
  }
}

std::string PeerConnection::ReadLine(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto lf = FBuffer.find('\n');
    if (lf != std::string::npos) {
      std::string line = FBuffer.substr(0, lf + 1);
      FBuffer.erase(0, lf + 1);
      return line;
    }
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now())
                                    .count());
    if (FFd == -1 || left <= 0 || !WaitFd(FFd, POLLIN, left))
      return {};
    char chunk[4096];
    ssize_t n = recv(FFd, chunk, sizeof chunk, 0);
    if (n <= 0)
      return {};
    FBuffer.append(chunk, static_cast<std::size_t>(n));
  }
}

std::string PeerConnection::ReadAll(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string all = std::move(FBuffer);
  FBuffer.clear();
  for (;;) {
    int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    deadline - std::chrono::steady_clock::now())
                                    .count());
    if (FFd == -1 || left <= 0 || !WaitFd(FFd, POLLIN, left))
      return all;
    char chunk[65536];
    ssize_t n = recv(FFd, chunk, sizeof chunk, 0);
    if (n <= 0)
      return all;
    all.append(chunk, static_cast<std::size_t>(n));
  }
}

LoopbackPeer::LoopbackPeer(Script script, const std::string& address, int port)
    : FScript(std::move(script)) {
  FListener = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(FListener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in bound = MakeAddress(address, port);
  if (bind(FListener, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 ||
      listen(FListener, 8) != 0)
    throw std::runtime_error("LoopbackPeer: cannot listen");
  socklen_t length = sizeof bound;
  getsockname(FListener, reinterpret_cast<sockaddr*>(&bound), &length);
  FPort = ntohs(bound.sin_port);
  FThread = std::thread([this] { Run(); });
}

LoopbackPeer::~LoopbackPeer() {
  FStop = true;
  FThread.join();
  close(FListener);
}

void LoopbackPeer::Run() {
  while (!FStop) {
    if (!WaitFd(FListener, POLLIN, 50))
      continue;
    int fd = accept(FListener, nullptr, nullptr);
    if (fd < 0)
      continue;
    ++FAccepted;
    PeerConnection connection(fd);
    FScript(connection);
  }
}

int ConnectTo(const std::string& host, int port, const std::string& fromAddress) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (!fromAddress.empty()) {
    sockaddr_in from = MakeAddress(fromAddress, 0);
    if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      close(fd);
      return -1;
    }
  }
  sockaddr_in to = MakeAddress(host, port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int UnusedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = MakeAddress("127.0.0.1", 0);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}
