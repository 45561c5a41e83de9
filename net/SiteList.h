#pragma once

#include "net/FtpLogin.h"

#include <cstddef>
#include <string>
#include <vector>

// A server kept in the site manager. Its login never holds a password: that
// lives in the desktop's keyring when RememberPassword is set.
struct TSite {
  std::string Name;
  TFtpLogin Login;
  // The folder to open on the server after logging in; empty: the login's own.
  std::string RemoteFolder;
  // Where downloads from the site go; empty: the usual downloads folder.
  std::string LocalFolder;
  // Transfers at once with this site, 1 to 10; 0: the Options' setting.
  int Transfers = 0;
  bool RememberPassword = false;

  bool operator==(const TSite&) const = default;
};

// The site file: one INI section per site, named after it, in list order;
// written whole at once as the settings file is.
class TSiteList {
public:
  static constexpr int MaxTransfers = 10;

  // The sites of the file; none when there is no file. A file that cannot be
  // read, or is no INI file, is set aside (never removed) and an Exception
  // names where it went.
  static std::vector<TSite> Read(const std::string& path);
  // Raises Exception when the file cannot be written (the old one stays).
  static void Write(const std::string& path, const std::vector<TSite>& sites);
};

// Why `name` cannot name a site beside the others (the site at `self`, when
// renamed, does not count); empty when it can. Names are compared without
// letter case and may not hold "]" or a line break.
std::string SiteNameProblem(const std::vector<TSite>& sites, const std::string& name,
                            std::size_t self = static_cast<std::size_t>(-1));

// The first site whose host (without letter case) and port are these; null
// when none is.
const TSite* FindSite(const std::vector<TSite>& sites, const std::string& host, uint32_t port);
