#pragma once

#include "net/FtpLogin.h"

#include <cstddef>
#include <string>
#include <vector>

class TIniFile;

// A server connected to lately: its address ("host:port", an IPv6 address in
// brackets) and the login kind, never a user name or password.
struct TRecentServer {
  std::string Address;
  TLoginKind Kind = TLoginKind::Anonymous;

  bool operator==(const TRecentServer&) const = default;
};

// The last servers connected to, most recent first, in the settings file's
// section "Recent Servers".
class TRecentServers {
public:
  static constexpr std::size_t Max = 10;

  static std::vector<TRecentServer> Read(const TIniFile& settings);
  static void Write(TIniFile& settings, const std::vector<TRecentServer>& servers);
  // Puts the server first; an older entry of the same address (without letter
  // case) goes, and the list keeps at most Max.
  static void Add(std::vector<TRecentServer>& servers, const TRecentServer& server);
};
