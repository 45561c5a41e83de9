/*
 * Starts servers as child processes, waits until they answer and ends them again. Both
 * constructors share one fork-and-poll loop and differ only in the readiness test: a connection
 * attempt, or a caller's function, which is also how a port file is awaited. Running() has to be
 * checked after construction, because a server that never got ready leaves an object too, not an
 * exception.
 */
#include "ExternalServer.h"

#include "LoopbackPeer.h"
#include "TempDir.h"

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

ExternalServer::ExternalServer(const std::vector<std::string>& argv, int port, int startTimeoutMs,
                               const std::string& host)
    : ExternalServer(
          argv, port,
          [host, port] {
            int fd = ConnectTo(host, port);
            if (fd != -1)
              close(fd);
            return fd != -1;
          },
          startTimeoutMs) {}

ExternalServer::ExternalServer(const std::vector<std::string>& argv, int port,
                               const std::function<bool()>& ready, int startTimeoutMs)
    : FPort(port) {
  // Built before the fork, so the child only makes system calls. The pointers borrow from `argv`,
  // and execv needs the closing null.
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t parent = getpid();
  FPid = fork();
  if (FPid == 0) {
    // In a group of its own, the server misses signals meant for the test's group, such as Ctrl-C
    // in a terminal.
    setpgid(0, 0);
    // Goes with a test that crashes or is killed: left behind, it would hold
    // the test's output open and ctest would wait for it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that died before prctl took effect would send no signal; the changed parent id
    // shows it.
    if (getppid() != parent)
      _exit(127);
    execv(args[0], args.data());
    _exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(startTimeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) {
      FReady = true;
      return;
    }
    int status = 0;
    if (waitpid(FPid, &status, WNOHANG) == FPid) {
      // The child is already reaped and its id may be reused, so the destructor must not signal
      // it.
      FPid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::unique_ptr<ExternalServer> ExternalServer::WithPortFile(const std::vector<std::string>& argv,
                                                             const std::string& portFile,
                                                             int startTimeoutMs) {
  int port = 0;
  auto server = std::make_unique<ExternalServer>(
      argv, 0,
      [&] {
        port = std::atoi(ReadWholeFile(portFile).c_str());
        return port > 0;
      },
      startTimeoutMs);
  // The constructor was given port 0; the number is known only once `ready` has read it. After a
  // timeout it stays 0.
  server->FPort = port;
  return server;
}

ExternalServer::~ExternalServer() {
  if (FPid > 0) {
    kill(FPid, SIGTERM);
    AwaitExit(FPid, 2000);
  }
}

void AwaitExit(pid_t pid, int waitMs) {
  int status = 0;
  // With 2000 ms this polls up to 100 times, 20 ms apart.
  for (int i = 0; i < waitMs / 20 && waitpid(pid, &status, WNOHANG) == 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // A child reaped in the loop gives -1 here, not 0, so no kill follows.
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
}

bool GreetsWith(const std::string& host, int port, const std::string& text) {
  int fd = ConnectTo(host, port);
  if (fd == -1)
    return false;
  PeerConnection probe(fd);
  return probe.ReadLine(3000).find(text) != std::string::npos;
}

std::string TestScriptsDir() {
  return QUILLFEN_TEST_SCRIPTS;
}

std::unique_ptr<ExternalServer> StartFtpServer(const std::string& root,
                                               const std::vector<std::string>& options,
                                               const std::string& host) {
  // A fresh folder: no file left by an earlier server can be read as this one's port.
  TempDir dir;
  const std::string portFile = dir.File("port");
  std::vector<std::string> argv = {"/usr/bin/python3",
                                   TestScriptsDir() + "/ftpserver.py",
                                   root,
                                   "0",
                                   "--host",
                                   host,
                                   "--port-file",
                                   portFile};
  argv.insert(argv.end(), options.begin(), options.end());
  return ExternalServer::WithPortFile(argv, portFile);
}
