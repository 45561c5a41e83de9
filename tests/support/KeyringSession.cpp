/*
 * Starts a D-Bus session with a keyring daemon through a shell script and waits until the script's
 * folder holds the bus address. That address then goes into this process's environment. The write
 * end of a pipe serves as the session's lifeline: Stop closes it and waits for the child.
 */
#include "KeyringSession.h"

#include "ExternalServer.h"

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

constexpr const char* TestKeyringPassword = "keyring test password";

bool Executable(const char* path) {
  return access(path, X_OK) == 0;
}

} // namespace

KeyringSession::KeyringSession() {
  if (!Executable("/usr/bin/dbus-run-session") || !Executable("/usr/bin/gnome-keyring-daemon")) {
    FUnavailable = "needs Debian's dbus and gnome-keyring";
    return;
  }
  int pipeFds[2];
  // Close-on-exec keeps the write end out of the started programs; holding it themselves, they
  // would never see the input end.
  if (pipe2(pipeFds, O_CLOEXEC) != 0) {
    FUnavailable = "no pipe";
    return;
  }
  const std::string script = TestScriptsDir() + "/keyring-session.sh";
  const pid_t parent = getpid();
  FPid = fork();
  if (FPid == 0) {
    // No death signal: when this test ends the pipe closes, the script ends
    // the daemon and dbus-run-session the bus; killed, it would leave the bus.
    setpgid(0, 0);
    // Catches a parent that died between the fork and this check.
    if (getppid() != parent)
      _exit(127);
    dup2(pipeFds[0], 0);
    execl("/usr/bin/dbus-run-session", "dbus-run-session", "--", "/bin/sh", script.c_str(),
          FDir.Path().c_str(), TestKeyringPassword, static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipeFds[0]);
  FInput = pipeFds[1];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  std::string address;
  while (address.empty() && std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (waitpid(FPid, &status, WNOHANG) == FPid) {
      // Already reaped, so Stop must not wait for this process again.
      FPid = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    address = ReadWholeFile(FDir.File("bus"));
  }
  if (address.empty()) {
    FUnavailable = "the keyring daemon did not start: " + ReadWholeFile(FDir.File("daemon.log"));
    Stop();
    return;
  }
  // Copied before setenv, which may invalidate the returned pointer. FHadAddress tells an empty
  // old value from none.
  if (const char* old = std::getenv("DBUS_SESSION_BUS_ADDRESS")) {
    FHadAddress = true;
    FOldAddress = old;
  }
  setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
}

KeyringSession::~KeyringSession() {
  if (FHadAddress)
    setenv("DBUS_SESSION_BUS_ADDRESS", FOldAddress.c_str(), 1);
  else
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  Stop();
}

// Closing the script's input ends the daemon, then dbus-run-session ends the bus.
void KeyringSession::Stop() {
  // Resetting both members lets Stop run twice, as it does after a failed start.
  if (FInput != -1) {
    close(FInput);
    FInput = -1;
  }
  if (FPid > 0)
    AwaitExit(FPid, 5000);
  FPid = -1;
}
