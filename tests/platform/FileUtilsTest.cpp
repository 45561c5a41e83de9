#include "platform/FileUtils.h"

#include "TempDir.h"

#include <gtest/gtest.h>

TEST(FileUtilsTest, PathParts) {
  struct Case {
    const char* path;
    const char* name;
    const char* dir;
    const char* ext;
  } cases[] = {
      {"/home/u/Downloads/file.tar.gz", "file.tar.gz", "/home/u/Downloads", ".gz"},
      {"file.txt", "file.txt", "", ".txt"},
      {"/file", "file", "/", ""},
      {"dir.d/noext", "noext", "dir.d", ""},
      {"dir/", "", "dir", ""},
      {"dir/.hidden", ".hidden", "dir", ".hidden"},
      {"", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
    EXPECT_EQ(ExtractFileDir(c.path), c.dir) << c.path;
    EXPECT_EQ(ExtractFileExt(c.path), c.ext) << c.path;
  }
}

TEST(FileUtilsTest, ExistsAndSize) {
  TempDir dir;
  WriteWholeFile(dir.File("five"), "12345");
  WriteWholeFile(dir.File("empty"), "");
  EXPECT_TRUE(FileExists(dir.File("five")));
  EXPECT_EQ(GetFileSize64(dir.File("five")), 5);
  EXPECT_EQ(GetFileSize64(dir.File("empty")), 0);
  EXPECT_FALSE(FileExists(dir.File("missing")));
  EXPECT_EQ(GetFileSize64(dir.File("missing")), -1);
  EXPECT_FALSE(FileExists(dir.Path()));
  EXPECT_EQ(GetFileSize64(dir.Path()), -1);
}

TEST(FileUtilsTest, ForceDirectoriesMakesParents) {
  TempDir dir;
  std::string deep = dir.File("a/b/c/");
  EXPECT_TRUE(ForceDirectories(deep));
  EXPECT_TRUE(ForceDirectories(deep)); // already there
  WriteWholeFile(dir.File("a/b/c/f"), "x");
  EXPECT_TRUE(FileExists(dir.File("a/b/c/f")));
  EXPECT_FALSE(ForceDirectories(dir.File("a/b/c/f/sub"))); // a file stands in the way
  EXPECT_FALSE(ForceDirectories(""));
}
