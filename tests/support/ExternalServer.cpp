#include "ExternalServer.h"

#include "LoopbackPeer.h"

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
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
  std::vector<char*> args;
  for (const auto& arg : argv)
    args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t parent = getpid();
  FPid = fork();
  if (FPid == 0) {
    setpgid(0, 0);
    // Goes with a test that crashes or is killed: left behind, it would hold
    // the test's output open and ctest would wait for it.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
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
      FPid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

ExternalServer::~ExternalServer() {
  if (FPid > 0) {
    kill(FPid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 100 && waitpid(FPid, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (waitpid(FPid, &status, WNOHANG) == 0) {
      kill(FPid, SIGKILL);
      waitpid(FPid, &status, 0);
    }
  }
}

std::string TestScriptsDir() {
  return QUILLFEN_TEST_SCRIPTS;
}

bool GreetsAsTestFtpServer(const std::string& host, int port) {
  int fd = ConnectTo(host, port);
  if (fd == -1)
    return false;
  PeerConnection connection(fd);
  return connection.ReadLine(2000).rfind("220 Quillfen test server ready", 0) == 0;
}

std::unique_ptr<ExternalServer> StartFtpServer(const std::string& root,
                                               const std::vector<std::string>& options,
                                               const std::string& host) {
  std::unique_ptr<ExternalServer> server;
  for (int attempt = 0; attempt < 3 && !(server && server->Running()); ++attempt) {
    int port = UnusedPort(host);
    std::vector<std::string> argv = {"/usr/bin/python3",
                                     TestScriptsDir() + "/ftpserver.py",
                                     root,
                                     std::to_string(port),
                                     "--host",
                                     host};
    argv.insert(argv.end(), options.begin(), options.end());
    // The greeting, not a bare connect: another process may have taken the
    // port in the meantime (a passive data listener of a parallel test), and
    // then our server is gone.
    server = std::make_unique<ExternalServer>(
        argv, port, [host, port] { return GreetsAsTestFtpServer(host, port); });
  }
  return server;
}
