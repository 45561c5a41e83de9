#pragma once

#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>
#include <vector>

// A real server started by a test as a child process (for example Debian's
// pyftpdlib or aiosmtpd under /usr/bin/python3), stopped by its process id
// when the object goes.
class ExternalServer {
public:
  // Starts `argv`, then waits until `host`:`port` accepts connections.
  ExternalServer(const std::vector<std::string>& argv, int port, int startTimeoutMs = 10000,
                 const std::string& host = "127.0.0.1");
  // Starts `argv`, then waits until `ready` says the server answers (for a
  // server that this process cannot reach directly).
  ExternalServer(const std::vector<std::string>& argv, int port, const std::function<bool()>& ready,
                 int startTimeoutMs = 10000);
  // Starts `argv`, a server that picks its own port and writes it to
  // `portFile` once it listens: no other process can have taken that port.
  static std::unique_ptr<ExternalServer> WithPortFile(const std::vector<std::string>& argv,
                                                      const std::string& portFile,
                                                      int startTimeoutMs = 10000);
  ~ExternalServer();
  ExternalServer(const ExternalServer&) = delete;
  ExternalServer& operator=(const ExternalServer&) = delete;

  bool Running() const { return FReady; }
  int Port() const { return FPort; }

private:
  pid_t FPid = -1;
  int FPort;
  bool FReady = false;
};

// True when host:port accepts and its first line holds `text` (a server's own
// greeting, which another test's listener on the same port would not send).
bool GreetsWith(const std::string& host, int port, const std::string& text);

// Waits up to `waitMs` for a child process of ours to end, then kills it.
void AwaitExit(pid_t pid, int waitMs);

// The folder holding the test helper scripts (tests/support/scripts).
std::string TestScriptsDir();

// Debian's pyftpdlib through scripts/ftpserver.py, serving `root` on a port
// of `host` (127.0.0.1, or ::1) that the server picks itself; `options` are
// the script's own (--user, --password, ...).
std::unique_ptr<ExternalServer> StartFtpServer(const std::string& root,
                                               const std::vector<std::string>& options = {},
                                               const std::string& host = "127.0.0.1");
