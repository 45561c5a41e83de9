#include "net/RecentServers.h"

#include "platform/CompareText.h"
#include "platform/IniFile.h"

#include <algorithm>

namespace {

constexpr const char* Section = "Recent Servers";
constexpr const char* NamedPrefix = "user ";
constexpr const char* AnonymousPrefix = "anonymous ";

} // namespace

// Keys 1 to 10, each "anonymous host:port" or "user host:port".
std::vector<TRecentServer> TRecentServers::Read(const TIniFile& settings) {
  std::vector<TRecentServer> servers;
  for (std::size_t i = 1; i <= Max; ++i) {
    const std::string value = settings.ReadString(Section, std::to_string(i), "");
    TRecentServer server;
    const std::string named = NamedPrefix, anonymous = AnonymousPrefix;
    if (value.rfind(named, 0) == 0) {
      server = {value.substr(named.size()), TLoginKind::Named};
    } else if (value.rfind(anonymous, 0) == 0) {
      server = {value.substr(anonymous.size()), TLoginKind::Anonymous};
    } else {
      continue;
    }
    const bool listed = std::any_of(servers.begin(), servers.end(), [&](const TRecentServer& s) {
      return CompareText(s.Address, server.Address) == 0;
    });
    if (!server.Address.empty() && !listed)
      servers.push_back(server);
  }
  return servers;
}

void TRecentServers::Write(TIniFile& settings, const std::vector<TRecentServer>& servers) {
  settings.EraseSection(Section);
  for (std::size_t i = 0; i < servers.size() && i < Max; ++i)
    settings.WriteString(Section, std::to_string(i + 1),
                         (servers[i].Kind == TLoginKind::Named ? NamedPrefix : AnonymousPrefix) +
                             servers[i].Address);
}

void TRecentServers::Add(std::vector<TRecentServer>& servers, const TRecentServer& server) {
  std::erase_if(servers, [&](const TRecentServer& old) {
    return CompareText(old.Address, server.Address) == 0;
  });
  servers.insert(servers.begin(), server);
  if (servers.size() > Max)
    servers.resize(Max);
}
