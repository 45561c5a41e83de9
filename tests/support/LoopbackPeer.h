#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// A raw TCP connection held by a test peer: blocking POSIX calls with a
// deadline so that a broken test fails instead of hanging.
class PeerConnection {
public:
  explicit PeerConnection(int fd) : FFd(fd) {}
  ~PeerConnection();
  PeerConnection(const PeerConnection&) = delete;
  PeerConnection& operator=(const PeerConnection&) = delete;

  int Fd() const { return FFd; }
  void Send(const std::string& bytes);
  // One line up to and including LF (CR LF kept); empty on close or time-out.
  std::string ReadLine(int timeoutMs = 5000);
  // Everything until the peer closes (or the time-out).
  std::string ReadAll(int timeoutMs = 5000);
  // At least `count` bytes, fewer only on close or time-out.
  std::string ReadAtLeast(std::size_t count, int timeoutMs = 5000);
  void Close();

private:
  int FFd;
  std::string FBuffer;
};

// A TCP server on 127.0.0.1 or another numeric address such as ::1 (port
// chosen by the system) that runs `script`
// on each accepted connection in its own thread, one connection at a time.
class LoopbackPeer {
public:
  using Script = std::function<void(PeerConnection&)>;
  explicit LoopbackPeer(Script script, const std::string& address = "127.0.0.1", int port = 0);
  ~LoopbackPeer();
  LoopbackPeer(const LoopbackPeer&) = delete;
  LoopbackPeer& operator=(const LoopbackPeer&) = delete;

  int Port() const { return FPort; }
  int Accepted() const { return FAccepted; }
  // Runs each connection accepted from now on in a thread of its own, so a
  // second client is served while the first stays connected.
  void SetConcurrent(bool concurrent) { FConcurrent = concurrent; }

private:
  void Run();
  Script FScript;
  std::atomic<bool> FConcurrent{false};
  std::vector<std::thread> FSessions;
  int FListener = -1;
  int FPort = 0;
  std::atomic<bool> FStop{false};
  std::atomic<int> FAccepted{0};
  std::thread FThread;
};

// Host texts here are numeric addresses of either family ("127.0.0.1", "::1").
// A blocking listener; -1 on failure.
int ListenOn(const std::string& address, int port, int backlog);
int ListeningPort(int fd);
// The numeric local address of a socket.
std::string LocalAddressOf(int fd);
// Connects to host:port with a plain blocking socket; -1 on failure.
int ConnectTo(const std::string& host, int port, const std::string& fromAddress = "");
// A port where nothing listens (bound, then released).
int UnusedPort(const std::string& address = "127.0.0.1");
// False where the machine has no IPv6 loopback; tests of ::1 skip then.
bool Ipv6LoopbackWorks();
