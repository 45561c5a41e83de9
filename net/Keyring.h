#pragma once

#include "net/FtpLogin.h"
#include "platform/Exception.h"

#include <optional>
#include <string>

// No Secret Service answered: no D-Bus session, no keyring daemon, a locked
// keyring nobody unlocked, or no answer within the time limit.
class TKeyringUnavailable : public Exception {
public:
  explicit TKeyringUnavailable(const std::string& why);
};

// Passwords in the desktop's keyring through the Secret Service, one per key.
// Each call runs on a thread of its own and is given up after TimeLimitMs;
// while it waits, the calling thread's socket idle callback runs (the window
// repaints, Escape cancels with TCancelled). Calls raise TKeyringUnavailable
// when no keyring answers.
class TKeyring {
public:
  static constexpr int TimeLimitMs = 2000;

  static void Store(const std::string& key, const std::string& password);
  // Nothing when the keyring holds no password for the key.
  static std::optional<std::string> Lookup(const std::string& key);
  // Removing a key the keyring does not hold is no error.
  static void Remove(const std::string& key);
};

// "user@host:port", the host in small letters, an IPv6 address in brackets.
std::string KeyringKey(const TFtpLogin& login);
