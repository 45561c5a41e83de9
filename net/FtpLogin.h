#pragma once

#include "net/TlsSettings.h"

#include <cstdint>
#include <string>

// An anonymous login sends the user's e-mail address as its password, which
// is never worth keeping; a named login's password is the user's secret.
enum class TLoginKind { Anonymous, Named };

// Who logs in where and how: what two connections must share to be the same
// session for the server. A parked connection is reused only for an equal one.
struct TFtpLogin {
  std::string Host;
  uint32_t Port = 21;
  TLoginKind Kind = TLoginKind::Anonymous;
  std::string User;
  std::string Password;
  // Passive or active data connections.
  bool Passive = true;
  // Off unless set: the window and the workers take it from the settings ("auto" there).
  TEncryption Encryption = TEncryption::Off;

  bool operator==(const TFtpLogin&) const = default;
};

// "anonymous" and "ftp" are the names servers take for an anonymous login.
TLoginKind LoginKindOf(const std::string& user);
