#pragma once

#include "TempDir.h"

#include <sys/types.h>

#include <string>

// A private D-Bus session (dbus-run-session) with Debian's gnome-keyring-daemon
// on it, unlocked with a test password, its keyring files in a folder of its
// own. While the object lives, DBUS_SESSION_BUS_ADDRESS of this process names
// that bus (child processes inherit it). Skipped tests say why when the
// programs are missing.
class KeyringSession {
public:
  KeyringSession();
  ~KeyringSession();
  KeyringSession(const KeyringSession&) = delete;
  KeyringSession& operator=(const KeyringSession&) = delete;

  // Empty when the session runs; otherwise why not.
  const std::string& Unavailable() const { return FUnavailable; }
  // The keyring's own files, for checks that a secret is only there.
  const std::string& Folder() const { return FDir.Path(); }

private:
  void Stop();

  TempDir FDir;
  pid_t FPid = -1;
  int FInput = -1;
  std::string FUnavailable;
  std::string FOldAddress;
  bool FHadAddress = false;
};

#define SKIP_WITHOUT_KEYRING(session)                                                              \
  if (!(session).Unavailable().empty())                                                            \
  GTEST_SKIP() << (session).Unavailable()
