/*
 * Checks the path, folder and file-name helpers, partly through tables of inputs with expected
 * results and partly against real files in a TempDir. The tables that pick or shorten names work
 * on plain strings, so their paths need not exist; what is taken is told by a lambda instead of
 * the disk. Length limits count bytes, not characters, and the expected results never end in half
 * a UTF-8 character.
 */
#include "platform/FileUtils.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

// The folder part loses its closing slash except at the root: "dir/" gives "dir" but "/file" gives
// "/". The extension starts at the last dot of the name part alone, so "dir.d/noext" has none.
// Here ".hidden" is all extension, whereas ShortenFileName treats a leading dot as part of the
// stem.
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
  // -1 keeps a missing file apart from an empty one, whose size is 0.
  EXPECT_EQ(GetFileSize64(dir.File("missing")), -1);
  // A folder does not count as a file, although its path exists.
  EXPECT_FALSE(FileExists(dir.Path()));
  EXPECT_EQ(GetFileSize64(dir.Path()), -1);
}

TEST(FileUtilsTest, ForceDirectoriesMakesParents) {
  TempDir dir;
  std::string deep = dir.File("a/b/c/");
  EXPECT_TRUE(ForceDirectories(deep));
  EXPECT_TRUE(ForceDirectories(deep)); // already there
  // Writing into the deepest folder proves that all three levels were made; the file then serves
  // as the obstacle below.
  WriteWholeFile(dir.File("a/b/c/f"), "x");
  EXPECT_TRUE(FileExists(dir.File("a/b/c/f")));
  EXPECT_FALSE(ForceDirectories(dir.File("a/b/c/f/sub"))); // a file stands in the way
  EXPECT_FALSE(ForceDirectories(""));
}

TEST(FileUtilsTest, FreeFileNameNumbersBeforeTheExtensionOfTheNamePart) {
  struct Case {
    std::set<std::string> taken;
    std::string wanted, free;
  } cases[] = {
      {{}, "dl/report.txt", "dl/report.txt"},
      {{"dl/report.txt"}, "dl/report.txt", "dl/report(2).txt"},
      {{"dl/report.txt", "dl/report(2).txt"}, "dl/report.txt", "dl/report(3).txt"},
      {{"dl/readme"}, "dl/readme", "dl/readme(2)"},
      {{"dir.d/readme"}, "dir.d/readme", "dir.d/readme(2)"}, // a dot in the folder is no extension
      {{"dl/a.tar.gz"}, "dl/a.tar.gz", "dl/a.tar(2).gz"},
      {{"dl/.profile"}, "dl/.profile", "dl/(2).profile"},
      {{"name.txt"}, "name.txt", "name(2).txt"},
      {{"dl/x(2).txt"}, "dl/x.txt", "dl/x.txt"}, // only the wanted name counts first
  };
  for (const Case& c : cases) {
    std::vector<std::string> asked;
    auto taken = [&](const std::string& path) {
      asked.push_back(path);
      return c.taken.count(path) != 0;
    };
    EXPECT_EQ(FreeFileName(c.wanted, taken), c.free) << c.wanted;
    // A free wanted name costs one question, whatever else is taken. Otherwise the numbers are
    // tried from (2) upwards: with report.txt and report(2).txt taken, three names are asked for,
    // the two taken ones and report(3).txt.
    EXPECT_EQ(asked.size(), c.taken.count(c.wanted) ? c.taken.size() + 1 : 1) << c.wanted;
  }
}

TEST(FileUtilsTest, FreeFileNameCutsANumberedNameToTheLimit) {
  const std::string e = "\xC3\xA9"; // é, two bytes
  struct Case {
    const char* Label;
    std::string Wanted;
    // Limits the name part in bytes, not the whole path: "abc(2).txt" is exactly 10, and "dl/" is
    // not counted. With a limit of 9, "(2).txt" takes 7 and leaves 2 for the stem, which holds "a"
    // but not the two bytes of é after it.
    std::size_t Max;
    std::string Free;
  } cases[] = {
      {"fits", "dl/abc.txt", 10, "dl/abc(2).txt"},
      {"stem cut", "dl/abcdef.txt", 10, "dl/abc(2).txt"},
      {"after a whole character", "dl/a" + e + e + ".txt", 10, "dl/a" + e + "(2).txt"},
      {"not inside a character", "dl/a" + e + e + ".txt", 9, "dl/a(2).txt"},
      {"no extension", "abcdefghij", 10, "abcdefg(2)"},
  };
  for (const Case& c : cases) {
    auto taken = [&](const std::string& path) { return path == c.Wanted; };
    EXPECT_EQ(FreeFileName(c.Wanted, taken, c.Max), c.Free) << c.Label;
  }
}

// The extension is kept only while at least one whole character of the stem fits before it. For
// "éé.txt" cut to 5, ".txt" leaves one byte, too few for é, so the name is cut as plain text to
// "éé.", which is 5 bytes.
TEST(FileUtilsTest, ShortenFileNameKeepsTheExtensionAndWholeCharacters) {
  const std::string e = "\xC3\xA9"; // é, two bytes
  struct Case {
    const char* Label;
    std::string Name;
    std::size_t Max;
    std::string Shortened;
  } cases[] = {
      {"fits", "report.txt", 10, "report.txt"},
      {"stem cut", "report.txt", 8, "repo.txt"},
      {"last dot counts", "a.tar.gz", 7, "a.ta.gz"},
      {"no extension", "abcdefgh", 5, "abcde"},
      {"leading dot is no extension", ".profile", 4, ".pro"},
      {"extension leaves no room", "a.longext", 5, "a.lon"},
      {"not inside a character", "ab" + e + e + ".txt", 7, "ab.txt"},
      {"after a whole character", "ab" + e + e + ".txt", 8, "ab" + e + ".txt"},
      {"no whole character before the extension", e + e + ".txt", 5, e + e + "."},
      {"1009 bytes", std::string(1005, 'n') + ".txt", 255, std::string(251, 'n') + ".txt"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ShortenFileName(c.Name, c.Max), c.Shortened) << c.Label;
}

TEST(FileUtilsTest, MaxNameLengthOfTheFolderItsFileSystemTakes) {
  TempDir dir;
  EXPECT_EQ(MaxNameLength(dir.Path()), 255u); // ext4 and tmpfs alike
  // A folder that does not exist still yields a usable limit rather than 0 or an error.
  EXPECT_EQ(MaxNameLength(dir.File("missing")), 255u);
}
