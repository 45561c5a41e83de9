#include "ScopedEnv.h"
#include "TempDir.h"

#include "ui/AppPaths.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace {

struct PathsCase {
  const char* Name;
  const char* ExecutableFolder; // under the scratch folder
  bool ConfigHomeSet;           // false: a relative XDG_CONFIG_HOME, which does not count
  const char* Settings;         // expected, under the scratch folder
  const char* Downloads;
};

void PrintTo(const PathsCase& c, std::ostream* os) {
  *os << c.Name;
}

class AppPathsTest : public ::testing::TestWithParam<PathsCase> {};

// Where a build keeps its files and where an installed copy keeps them. The
// folders are writable either way (the tests may run as root), so it is the
// "bin" folder that tells an installed program.
TEST_P(AppPathsTest, FollowsWhereTheExecutableLies) {
  const PathsCase& c = GetParam();
  TempDir dir;
  const QString root = QString::fromStdString(dir.Path());
  QDir().mkpath(root + "/" + c.ExecutableFolder);
  QDir().mkpath(root + "/config");
  WriteWholeFile(dir.File("config/user-dirs.dirs"), "XDG_DOWNLOAD_DIR=\"$HOME/Incoming\"\n");
  ScopedEnv home("HOME", dir.File("home"));
  ScopedEnv config("XDG_CONFIG_HOME", c.ConfigHomeSet ? dir.File("config") : "config");

  const TAppPaths paths = AppPathsFor(root + "/" + c.ExecutableFolder + "/quillfen-client");
  EXPECT_EQ(paths.SettingsFile, root + "/" + c.Settings);
  EXPECT_EQ(paths.DownloadsDir, root + "/" + c.Downloads);
  EXPECT_TRUE(QFileInfo(paths.SettingsFile).absoluteDir().exists());
}

INSTANTIATE_TEST_SUITE_P(
    Places, AppPathsTest,
    ::testing::Values(
        PathsCase{"Build", "build/ui", true, "build/ui/quillfen-client.ini", "build/ui/Downloads"},
        PathsCase{"Installed", "usr/bin", true, "config/quillfen-client/quillfen-client.ini",
                  "home/Incoming"},
        PathsCase{"InstalledRelativeConfigHome", "usr/bin", false,
                  "home/.config/quillfen-client/quillfen-client.ini", "home/Downloads"}),
    [](const ::testing::TestParamInfo<PathsCase>& info) { return std::string(info.param.Name); });

} // namespace
