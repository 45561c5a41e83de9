/*
 * Provides the loopback sockets under the fake servers: a listener whose thread hands each
 * accepted connection to a script, and buffered reads with time-outs on that connection. Run calls
 * the script on its own thread, or on a new thread per client when concurrent. The connection
 * closes when the script returns, and the destructor waits for running scripts, so they have to
 * end by themselves. The free functions open, connect and inspect sockets for either address
 * family.
 */
#include "LoopbackPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace {

// A numeric address of either family ("127.0.0.1", "::1").
struct Address {
  sockaddr_storage Storage{};
  socklen_t Length = 0;
  sockaddr* Get() { return reinterpret_cast<sockaddr*>(&Storage); }
  int Family() const { return Storage.ss_family; }
};

// Tries IPv6 first and takes the host as IPv4 when it does not parse. Port 0 leaves the choice to
// the system when the address is bound.
Address MakeAddress(const std::string& host, int port) {
  Address address;
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address.Storage);
  if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    address.Length = sizeof(sockaddr_in6);
    return address;
  }
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address.Storage);
  v4->sin_family = AF_INET;
  v4->sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, host.c_str(), &v4->sin_addr);
  address.Length = sizeof(sockaddr_in);
  return address;
}

// Asks the socket itself, so it gives the real port even after a bind to port 0.
int PortOf(int fd) {
  Address bound;
  bound.Length = sizeof bound.Storage;
  getsockname(fd, bound.Get(), &bound.Length);
  return ntohs(bound.Family() == AF_INET6
                   ? reinterpret_cast<sockaddr_in6*>(&bound.Storage)->sin6_port
                   : reinterpret_cast<sockaddr_in*>(&bound.Storage)->sin_port);
}

bool WaitFd(int fd, short events, int timeoutMs) {
  pollfd p{fd, events, 0};
  // Also true when the peer has hung up or the socket failed; the recv that follows then reports
  // it.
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
    // One send may take only part of the bytes, hence the loop. An error ends it without notice to
    // the caller.
    ssize_t n = send(FFd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0)
      return;
    sent += static_cast<std::size_t>(n);
  }
}

// Returns one line with its line feed, or an empty string on time-out, close or error. An
// unfinished line stays in FBuffer, so a later call can complete it; callers can thus poll with
// short time-outs without losing input.
std::string PeerConnection::ReadLine(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // The buffer is searched before the time is checked, so a line that has already arrived is
    // returned even with a time-out of 0.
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
  // No string reaches npos bytes, so only a close, an error or the time-out ends the read.
  return ReadAtLeast(std::string::npos, timeoutMs);
}

std::string PeerConnection::ReadAtLeast(std::size_t count, int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // Starts with what ReadLine left over. Nothing goes back into the buffer, so the result may be
  // longer than `count`; on time-out or close it may be shorter.
  std::string all = std::move(FBuffer);
  FBuffer.clear();
  while (all.size() < count) {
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
  return all;
}

LoopbackPeer::LoopbackPeer(Script script, const std::string& address, int port)
    : FScript(std::move(script)) {
  // Listening starts before the thread does, so a client can connect as soon as the constructor
  // returns; the system queues it until Run accepts.
  FListener = ListenOn(address, port, 8);
  if (FListener == -1)
    throw std::runtime_error("LoopbackPeer: cannot listen");
  FPort = PortOf(FListener);
  FThread = std::thread([this] { Run(); });
}

LoopbackPeer::~LoopbackPeer() {
  FStop = true;
  // The accepting thread is joined first because it adds to FSessions; only then can the list be
  // walked. The listener is closed last, as Run polls it until it ends.
  FThread.join();
  for (auto& session : FSessions)
    session.join();
  close(FListener);
}

void LoopbackPeer::Run() {
  while (!FStop) {
    // The 50 ms limit is how FStop gets noticed while no client comes.
    if (!WaitFd(FListener, POLLIN, 50))
      continue;
    int fd = accept(FListener, nullptr, nullptr);
    if (fd < 0)
      continue;
    ++FAccepted;
    if (FConcurrent) {
      // The connection is built inside the new thread, so it lives exactly as long as the script.
      // Ended threads stay in the list until the destructor joins them.
      FSessions.emplace_back([this, fd] {
        PeerConnection connection(fd);
        FScript(connection);
      });
      continue;
    }
    // The next client waits in the listen queue until this script returns.
    PeerConnection connection(fd);
    FScript(connection);
  }
}

int ListenOn(const std::string& address, int port, int backlog) {
  Address bound = MakeAddress(address, port);
  int fd = socket(bound.Family(), SOCK_STREAM, 0);
  int one = 1;
  // Lets a fixed port be bound again while old connections on it are still in TIME_WAIT.
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(fd, bound.Get(), bound.Length) != 0 || listen(fd, backlog) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

int ListeningPort(int fd) {
  return PortOf(fd);
}

std::string LocalAddressOf(int fd) {
  Address local;
  local.Length = sizeof local.Storage;
  char text[INET6_ADDRSTRLEN] = {};
  if (getsockname(fd, local.Get(), &local.Length) != 0)
    return "";
  // inet_ntop needs the bare address field, which lies at a different place in each family's
  // structure.
  const void* raw =
      local.Family() == AF_INET6
          ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(&local.Storage)->sin6_addr)
          : &reinterpret_cast<sockaddr_in*>(&local.Storage)->sin_addr;
  return inet_ntop(local.Family(), raw, text, sizeof text) ? text : "";
}

int ConnectTo(const std::string& host, int port, const std::string& fromAddress) {
  Address to = MakeAddress(host, port);
  int fd = socket(to.Family(), SOCK_STREAM, 0);
  if (!fromAddress.empty()) {
    // Fixes only the source address; port 0 leaves the source port to the system.
    Address from = MakeAddress(fromAddress, 0);
    if (bind(fd, from.Get(), from.Length) != 0) {
      close(fd);
      return -1;
    }
  }
  if (connect(fd, to.Get(), to.Length) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Binds to a port of the system's choosing and releases it without ever listening. The number is
// not reserved after the return.
int UnusedPort(const std::string& address) {
  Address bound = MakeAddress(address, 0);
  int fd = socket(bound.Family(), SOCK_STREAM, 0);
  if (fd != -1 && bind(fd, bound.Get(), bound.Length) != 0) {
    close(fd);
    fd = -1;
  }
  if (fd == -1)
    throw std::runtime_error("No port could be bound on " + address);
  int port = PortOf(fd);
  close(fd);
  return port;
}

// Tests by really listening on "::1", so it is false where the system has no usable IPv6 loopback.
bool Ipv6LoopbackWorks() {
  int fd = ListenOn("::1", 0, 1);
  if (fd == -1)
    return false;
  close(fd);
  return true;
}
