/*
 * Checks the list of recently used servers, first in memory through Add and then as a section of a
 * settings file through Write and Read. Add keeps the list short and free of doubles, and Read has
 * to cope with values that someone else put into the file.
 */
#include "net/RecentServers.h"
#include "platform/IniFile.h"

#include "TempDir.h"

#include <gtest/gtest.h>

namespace {

TRecentServer Server(int n, TLoginKind kind = TLoginKind::Anonymous) {
  return {"ftp" + std::to_string(n) + ".example.org:21", kind};
}

} // namespace

TEST(RecentServers, TheLastTenAreKeptMostRecentFirst) {
  std::vector<TRecentServer> servers;
  for (int n = 1; n <= 12; ++n)
    TRecentServers::Add(servers, Server(n));
  // Twelve additions to a list of ten push out 1 and 2, so 3 is now the oldest.
  ASSERT_EQ(servers.size(), 10u);
  EXPECT_EQ(servers.front(), Server(12));
  EXPECT_EQ(servers.back(), Server(3));
  // Connecting again moves the server up instead of listing it twice; the
  // login kind is the latest.
  TRecentServers::Add(servers, {"FTP5.Example.ORG:21", TLoginKind::Named});
  // The host matches without case and the new spelling replaces the old. As the entry only moves,
  // server 3 is not pushed out.
  ASSERT_EQ(servers.size(), 10u);
  EXPECT_EQ(servers[0], (TRecentServer{"FTP5.Example.ORG:21", TLoginKind::Named}));
  EXPECT_EQ(servers[1], Server(12));
  EXPECT_EQ(servers.back(), Server(3));
}

TEST(RecentServers, TheSettingsFileKeepsThemInOrder) {
  TempDir dir;
  TIniFile settings(dir.File("settings.ini"));
  settings.WriteString("Options", "EMail", "me@example.org");
  std::vector<TRecentServer> servers = {
      {"[::1]:2121", TLoginKind::Named}, Server(1), {"10.0.0.7:990", TLoginKind::Anonymous}};
  TRecentServers::Write(settings, servers);
  EXPECT_EQ(TRecentServers::Read(settings), servers);
  servers.pop_back();
  // Writing two entries over three must also clear the third, or the next Read would bring it
  // back.
  TRecentServers::Write(settings, servers);
  EXPECT_EQ(TRecentServers::Read(settings), servers);
  EXPECT_EQ(settings.ReadString("Options", "EMail", ""), "me@example.org");
  EXPECT_EQ(ReadWholeFile(settings.FileName()).find("10.0.0.7"), std::string::npos);
}

TEST(RecentServers, ValuesThatAreNoEntryAreLeftOut) {
  TempDir dir;
  TIniFile settings(dir.File("settings.ini"));
  settings.WriteString("Recent Servers", "1", "nonsense");
  settings.WriteString("Recent Servers", "2", "user ftp.example.org:21");
  settings.WriteString("Recent Servers", "3", "anonymous ");
  settings.WriteString("Recent Servers", "4", "anonymous FTP.example.org:21");
  settings.WriteString("Recent Servers", "11", "anonymous beyond.example.org:21");
  // Only value 2 remains: 1 and 3 lack an address, 4 repeats the host of 2 in another case, and 11
  // lies beyond the ten places.
  EXPECT_EQ(TRecentServers::Read(settings),
            (std::vector<TRecentServer>{{"ftp.example.org:21", TLoginKind::Named}}));
}
