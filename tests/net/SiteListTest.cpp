/*
 * Tests the saved site list: writing and reading its file, what happens to a damaged one, and the
 * rules for finding and naming sites. Most file tests write through TSiteList and compare what
 * Read returns; others look at the raw bytes or put damaged ones in place. Each works in a
 * temporary folder of its own, so no test sees another's file.
 */
#include "net/SiteList.h"

#include "ErrorOf.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Fields not set here keep their defaults, which have to survive the file as well when whole sites
// are compared.
TSite MakeSite(const std::string& name, const std::string& host, uint32_t port) {
  TSite site;
  site.Name = name;
  site.Login.Host = host;
  site.Login.Port = port;
  return site;
}

// A path that cannot be looked up for any reason counts as not there.
bool Exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

} // namespace

TEST(SiteList, EveryFieldSurvivesTheFile) {
  TempDir dir;
  const std::string path = dir.File("sites.ini");
  std::vector<TSite> sites;
  TSite office = MakeSite("Büro – Ωmega Server", "FTP.Example.org", 2121);
  office.Login.Kind = TLoginKind::Named;
  office.Login.User = "jörg";
  office.Login.Encryption = TEncryption::Require;
  office.Login.Passive = false;
  office.RemoteFolder = "/pub/My Music/Ünïcode";
  office.LocalFolder = "/home/jörg/Down loads";
  office.Transfers = 4;
  office.RememberPassword = true;
  sites.push_back(office);
  TSite plain = MakeSite("  padded? no: plain", "::1", 21);
  // Holds characters with a meaning in an ini file; the name has to come back unchanged and not be
  // cut at one of them.
  plain.Name = "plain = name ; with [brackets";
  plain.Login.Encryption = TEncryption::Off;
  sites.push_back(plain);
  TSite quoted = MakeSite("\"quoted\"", "10.0.0.7", 990);
  quoted.Login.Encryption = TEncryption::Auto;
  // Blanks at both ends belong to the folder's name, so reading must not trim them.
  quoted.RemoteFolder = " leading and trailing blanks ";
  quoted.Transfers = 10;
  sites.push_back(quoted);

  TSiteList::Write(path, sites);
  EXPECT_EQ(TSiteList::Read(path), sites);
  // Written whole again: a removed site is gone, the order is the list's.
  std::vector<TSite> fewer = {sites[2], sites[0]};
  TSiteList::Write(path, fewer);
  // Compared as a whole vector, so a leftover of the removed site or a changed order would fail.
  EXPECT_EQ(TSiteList::Read(path), fewer);
}

TEST(SiteList, APasswordIsNeverWritten) {
  TempDir dir;
  const std::string path = dir.File("sites.ini");
  TSite site = MakeSite("Secret place", "ftp.example.org", 21);
  site.Login.Kind = TLoginKind::Named;
  site.Login.User = "alice";
  site.Login.Password = "hunter2-not-in-file";
  site.RememberPassword = true;
  TSiteList::Write(path, {site});
  // Searches the raw file, so the password would be found under whatever key it stood.
  // RememberPassword is set, and even then it stays out.
  EXPECT_EQ(ReadWholeFile(path).find("hunter2"), std::string::npos);
  std::vector<TSite> read = TSiteList::Read(path);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].Login.Password, "");
  EXPECT_EQ(read[0].Login.User, "alice");
}

// A missing file is the normal state before the first save, so it gives an empty list and no
// error.
TEST(SiteList, NoFileIsNoSites) {
  TempDir dir;
  EXPECT_TRUE(TSiteList::Read(dir.File("sites.ini")).empty());
}

TEST(SiteList, ADamagedFileIsKeptAsideAndReported) {
  const struct {
    const char* Label;
    std::string Contents;
  } cases[] = {
      {"binary", std::string("\x7f"
                             "ELF\0\0\x01[x]\r\nHost=a\r\n",
                             18)},
      {"not ini", "[Site]\r\nHost=ftp.example.org\r\nthis line means nothing\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Label);
    TempDir dir;
    const std::string path = dir.File("sites.ini");
    WriteWholeFile(path, c.Contents);
    // Read moves the damaged file aside before it reports it, and the message names the new place.
    EXPECT_EQ(ErrorOf([&] { TSiteList::Read(path); }),
              "The site file could not be read; it was kept as " + path + ".unreadable");
    EXPECT_EQ(ReadWholeFile(path + ".unreadable"), c.Contents);
    // The old path must be free; otherwise the next save would write over what was kept.
    EXPECT_FALSE(Exists(path));
    // Saving afterwards starts a new file and leaves the old one where it went.
    TSiteList::Write(path, {MakeSite("New", "ftp.example.org", 21)});
    // Damage for a second time: the first copy is still there, so this one gets the suffix "-2"
    // and the first stays as it was.
    WriteWholeFile(path, c.Contents);
    EXPECT_EQ(ErrorOf([&] { TSiteList::Read(path); }),
              "The site file could not be read; it was kept as " + path + ".unreadable-2");
    EXPECT_EQ(ReadWholeFile(path + ".unreadable"), c.Contents);
  }
}

// Self is the index of the site being renamed, which is left out of the comparison; -1 stands for
// a new site. "HOME SERVER" is thus fine for site 0 but taken for site 1.
TEST(SiteList, NamesAreCheckedAgainstTheRules) {
  const std::vector<TSite> sites = {MakeSite("Home Server", "a", 21), MakeSite("Café", "b", 21)};
  const struct {
    std::string Name;
    std::size_t Self;
    std::string Problem;
  } cases[] = {
      {"Work", static_cast<std::size_t>(-1), ""},
      {"home server", static_cast<std::size_t>(-1),
       "A site named \"Home Server\" exists already (names are compared without letter case)."},
      {"HOME SERVER", 0, ""}, // renaming a site to another spelling of its own name
      {"HOME SERVER", 1,
       "A site named \"Home Server\" exists already (names are compared without letter case)."},
      {"Café ", static_cast<std::size_t>(-1), "A site name may not start or end with a blank."},
      {"a]b", static_cast<std::size_t>(-1), "A site name may not hold \"]\"."},
      {"two\nlines", static_cast<std::size_t>(-1), "A site name may not hold a line break."},
      {"   ", static_cast<std::size_t>(-1), "A site needs a name."},
      {"", static_cast<std::size_t>(-1), "A site needs a name."},
      {"Ωmega – 東京", static_cast<std::size_t>(-1), ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SiteNameProblem(sites, c.Name, c.Self), c.Problem) << c.Name;
}

// Host without letter case and port must both match, and the earlier of two matches wins: "Second"
// names the same server as "First" and is never returned.
TEST(SiteList, TheFirstSiteOfAServerIsFound) {
  const std::vector<TSite> sites = {
      MakeSite("First", "FTP.example.org", 21), MakeSite("Second", "ftp.EXAMPLE.org", 21),
      MakeSite("Other port", "ftp.example.org", 2121), MakeSite("IPv6", "::1", 21)};
  const struct {
    std::string Host;
    uint32_t Port;
    std::string Site;
  } cases[] = {
      {"ftp.example.org", 21, "First"},        {"FTP.EXAMPLE.ORG", 21, "First"},
      {"ftp.example.org", 2121, "Other port"}, {"::1", 21, "IPv6"},
      {"ftp.example.org", 22, "(none)"},       {"example.org", 21, "(none)"},
  };
  for (const auto& c : cases) {
    // The pointer is null when no site matches, which the next line turns into "(none)".
    const TSite* found = FindSite(sites, c.Host, c.Port);
    EXPECT_EQ(found ? found->Name : "(none)", c.Site) << c.Host;
  }
}
