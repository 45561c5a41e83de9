/*
 * Loads and saves the user's sites as an ini file with one section per site, named after it, and
 * offers a name check and a lookup on the loaded list. ReadSite and SiteSection mirror each other:
 * a key added to only one of them is lost on the next save or never stored. SiteNameProblem keeps
 * names usable as section headers and distinct without letter case; Write does not call it, so
 * names have to be checked before.
 */
#include "net/SiteList.h"

#include "platform/CompareText.h"
#include "platform/Exception.h"
#include "platform/FileUtils.h"
#include "platform/IniFile.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr const char* NamedWord = "user";
constexpr const char* AnonymousWord = "anonymous";

TSite ReadSite(const TIniFile& file, const std::string& name) {
  TSite site;
  site.Name = name;
  TFtpLogin& login = site.Login;
  login.Host = file.ReadString(name, "Host", "");
  const int port = file.ReadInteger(name, "Port", 21);
  // The range is tested on the signed value, as a negative one would turn into a huge port in the
  // cast. 65535 is kept; 0, -1 and 65536 become 21.
  login.Port = port > 0 && port <= 65535 ? static_cast<uint32_t>(port) : 21;
  // Any text other than exactly "user" gives an anonymous login.
  login.Kind = file.ReadString(name, "Login", AnonymousWord) == NamedWord ? TLoginKind::Named
                                                                          : TLoginKind::Anonymous;
  login.User = file.ReadString(name, "User", "");
  login.Encryption = ParseEncryption(file.ReadString(name, "Encryption", "auto"));
  login.Passive = file.ReadInteger(name, "Passive", 1) != 0;
  site.RemoteFolder = file.ReadString(name, "RemoteFolder", "");
  site.LocalFolder = file.ReadString(name, "LocalFolder", "");
  const int transfers = file.ReadInteger(name, "Transfers", 0);
  // A number out of range falls back to 0 and is not clamped to MaxTransfers.
  site.Transfers = transfers >= 0 && transfers <= TSiteList::MaxTransfers ? transfers : 0;
  site.RememberPassword = file.ReadInteger(name, "RememberPassword", 0) != 0;
  return site;
}

// Of the password only the wish to remember it is written here, not the password itself.
TIniSection SiteSection(const TSite& site) {
  const TFtpLogin& login = site.Login;
  return {site.Name,
          {{"Host", login.Host},
           {"Port", std::to_string(login.Port)},
           {"Login", login.Kind == TLoginKind::Named ? NamedWord : AnonymousWord},
           {"User", login.User},
           {"Encryption", EncryptionName(login.Encryption)},
           {"Passive", login.Passive ? "1" : "0"},
           {"RemoteFolder", site.RemoteFolder},
           {"LocalFolder", site.LocalFolder},
           {"Transfers", std::to_string(site.Transfers)},
           {"RememberPassword", site.RememberPassword ? "1" : "0"}}};
}

} // namespace

std::vector<TSite> TSiteList::Read(const std::string& path) {
  const TIniFile file(path);
  // A damaged file ends in an exception on both paths, so a caller never takes damage for an empty
  // list.
  if (!file.Intact()) {
    const std::string aside = SetAside(path);
    if (aside.empty())
      throw Exception("The site file " + path +
                      " could not be read, nor set aside: " + std::strerror(errno));
    throw Exception("The site file could not be read; it was kept as " + aside);
  }
  std::vector<TSite> sites;
  for (const std::string& name : file.ReadSections())
    sites.push_back(ReadSite(file, name));
  return sites;
}

void TSiteList::Write(const std::string& path, const std::vector<TSite>& sites) {
  std::vector<TIniSection> sections;
  sections.reserve(sites.size());
  for (const TSite& site : sites)
    sections.push_back(SiteSection(site));
  TIniFile(path).WriteSections(sections);
}

std::string SiteNameProblem(const std::vector<TSite>& sites, const std::string& name,
                            std::size_t self) {
  // This test has to stay first: front() and back() below are undefined on an empty string.
  if (name.empty() || name.find_first_not_of(" \t") == std::string::npos)
    return "A site needs a name.";
  if (name.front() == ' ' || name.back() == ' ' || name.front() == '\t' || name.back() == '\t')
    return "A site name may not start or end with a blank.";
  if (name.find(']') != std::string::npos)
    return "A site name may not hold \"]\".";
  if (name.find_first_of("\r\n") != std::string::npos)
    return "A site name may not hold a line break.";
  // `self` is the index of the site being named, which may so keep its name or change only its
  // case. An index past the end leaves no site out, as a new one needs.
  for (std::size_t i = 0; i < sites.size(); ++i)
    if (i != self && CompareText(sites[i].Name, name) == 0)
      return "A site named \"" + sites[i].Name +
             "\" exists already (names are compared without letter case).";
  return {};
}

// The user is not compared, so of several sites on one host and port the first is returned. The
// pointer leads into `sites` and holds only while that vector is unchanged.
const TSite* FindSite(const std::vector<TSite>& sites, const std::string& host, uint32_t port) {
  for (const TSite& site : sites)
    if (site.Login.Port == port && CompareText(site.Login.Host, host) == 0)
      return &site;
  return nullptr;
}
