/*
 * Checks reading and writing of INI files by comparing the exact bytes on disk as well as the
 * values read back. TIniFile looks at the file anew on its calls, so objects sharing a file, and
 * files changed behind an object's back, give current values. A write keeps the other lines, their
 * order and their spelling, ends the lines with CR LF, and raises an exception with the file
 * unchanged when it cannot be done. The later tests change permissions and set aside root's
 * rights, so they hold for whichever user runs them.
 */
#include "platform/IniFile.h"
#include "platform/Exception.h"

#include "ScopedNoFileOverride.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <optional>

class IniFileTest : public ::testing::Test {
protected:
  // Must be declared before Path, whose initial value is made from it.
  TempDir Dir;
  std::string Path = Dir.File("settings.ini");
};

TEST_F(IniFileTest, MissingFileReadsDefaultsAndFirstWriteMakesCrLfFile) {
  TIniFile ini(Path);
  EXPECT_EQ(ini.ReadString("Options", "Tracker", "dflt"), "dflt");
  EXPECT_FALSE(ini.SectionExists("Options"));
  EXPECT_TRUE(ini.ReadSection("Options").empty());

  ini.WriteString("Shortcut", "Name", "My Server");
  ini.WriteString("Shortcut", "Address", "10.0.0.7:21");
  ini.WriteString("Shortcut", "TrackerAddress", "tracker:6000");
  // The section line is written once, with the first key; later keys are added below it.
  EXPECT_EQ(ReadWholeFile(Path), "[Shortcut]\r\nName=My Server\r\nAddress=10.0.0.7:21\r\n"
                                 "TrackerAddress=tracker:6000\r\n");
}

TEST_F(IniFileTest, LookupIgnoresLetterCaseAndWriteKeepsOrderAndSpelling) {
  WriteWholeFile(Path, "[Options]\r\nEMail=a@b\r\nTracker=t:1\r\n\r\n[Window]\r\nLeft=5\r\n");
  TIniFile ini(Path);
  EXPECT_EQ(ini.ReadString("OPTIONS", "email", ""), "a@b");
  EXPECT_EQ(ini.ReadInteger("window", "LEFT", 0), 5);
  EXPECT_TRUE(ini.ValueExists("options", "TRACKER"));

  // The line found without regard to case keeps its own key spelling: "Tracker" stays, and just
  // the value changes.
  ini.WriteString("options", "TRACKER", "other:7000");
  EXPECT_EQ(ReadWholeFile(Path),
            "[Options]\r\nEMail=a@b\r\nTracker=other:7000\r\n\r\n[Window]\r\nLeft=5\r\n");
}

TEST_F(IniFileTest, NewKeyGoesToEndOfItsSectionAndNewSectionToEndOfFile) {
  WriteWholeFile(Path, "[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
  TIniFile ini(Path);
  ini.WriteString("a", "z", "3");
  ini.WriteString("C", "w", "4");
  // "z" goes above the blank line that closes section A, not below it, where it would look like
  // part of the gap before B. A new section is set off by a blank line of its own.
  EXPECT_EQ(ReadWholeFile(Path), "[A]\r\nx=1\r\nz=3\r\n\r\n[B]\r\ny=2\r\n\r\n[C]\r\nw=4\r\n");
  EXPECT_EQ(ini.ReadSection("A"), (std::vector<std::string>{"x", "z"}));
}

// A value reads back as it was written: blanks at its ends and quotes
// around it are kept by quoting it, and quotes around a value are no part of it.
TEST_F(IniFileTest, ValuesWithBlanksOrQuotesAtTheEndsReadBackTheSame) {
  TIniFile ini(Path);
  for (const std::string value :
       {" srv ", "\tx", "\"a\"", "\"", "\"\"", " \"q\" ", "plain words", "\"open", ""}) {
    ini.WriteString("Shortcut", "Name", value);
    EXPECT_EQ(ini.ReadString("Shortcut", "Name", "none"), value) << "[" << value << "]";
  }
  ini.WriteString("Shortcut", "Name", " srv ");
  // The quotes are added because plain blanks at the ends would be trimmed when reading.
  EXPECT_EQ(ReadWholeFile(Path), "[Shortcut]\r\nName=\" srv \"\r\n");
  // Written past the object, which must notice it on the next read. A pair of quotes around a
  // value is removed, but a single one at the start belongs to the value, so "Tracker" reads as
  // "\"t:1".
  WriteWholeFile(Path, "[Options]\r\nEMail = \"a@b\" \r\nTracker=\"t:1\r\n");
  EXPECT_EQ(ini.ReadString("Options", "EMail", ""), "a@b");
  EXPECT_EQ(ini.ReadString("Options", "Tracker", ""), "\"t:1");
}

// Writes take names without blanks at their ends; reads find them so too.
TEST_F(IniFileTest, NamesWithBlanksAtTheEndsFindTheWrittenKey) {
  TIniFile ini(Path);
  // Names are trimmed before they are written, so a lookup has to trim them too or it would miss
  // the key it just wrote.
  ini.WriteString(" Options ", " Tracker\t", "t:1");
  EXPECT_EQ(ReadWholeFile(Path), "[Options]\r\nTracker=t:1\r\n");
  EXPECT_EQ(ini.ReadString(" Options ", " Tracker\t", ""), "t:1");
  EXPECT_TRUE(ini.ValueExists("Options ", " tracker"));
  EXPECT_EQ(ini.ReadSection(" options"), std::vector<std::string>{"Tracker"});
}

TEST_F(IniFileTest, EmptyValueIsPresentAndReadsEmpty) {
  // A key with nothing after the "=" is present, so the default must not replace its empty value.
  WriteWholeFile(Path, "[Options]\r\nEMail=\r\n");
  TIniFile ini(Path);
  EXPECT_TRUE(ini.ValueExists("Options", "EMail"));
  EXPECT_EQ(ini.ReadString("Options", "EMail", "default"), "");
  EXPECT_EQ(ini.ReadString("Options", "Missing", "default"), "default");
}

TEST_F(IniFileTest, JunkLinesAreKeptAndIgnoredAndLfOnlyFilesRead) {
  // "[Broken" has no closing bracket and starts no section, so Port, Big and Neg still belong to
  // Options. The comment line and "=novalue" hold a "=" but are not keys.
  const std::string junk = "[Options]\nthis is junk\n; a comment=1\n  Tracker =  host:1  \n"
                           "[Broken\n=novalue\nPort=12x\nBig=99999999999\nNeg= -4\n";
  WriteWholeFile(Path, junk);
  TIniFile ini(Path);
  EXPECT_EQ(ini.ReadString("Options", "Tracker", ""), "host:1");
  EXPECT_EQ(ini.ReadSection("Options"),
            (std::vector<std::string>{"Tracker", "Port", "Big", "Neg"}));
  // A number must fill the whole value and fit an int, otherwise the default is returned: "12x"
  // and 99999999999 both give 21.
  EXPECT_EQ(ini.ReadInteger("Options", "Port", 21), 21);
  EXPECT_EQ(ini.ReadInteger("Options", "Big", 21), 21);
  EXPECT_EQ(ini.ReadInteger("Options", "Neg", 21), -4);
  EXPECT_EQ(ini.ReadInteger("Options", "Tracker", 7), 7);

  // One write turns all line ends into CR LF but leaves the text of the other lines as it was,
  // junk and odd blanks included.
  ini.WriteString("Options", "New", "v");
  EXPECT_EQ(ReadWholeFile(Path),
            "[Options]\r\nthis is junk\r\n; a comment=1\r\n  Tracker =  host:1  \r\n"
            "[Broken\r\n=novalue\r\nPort=12x\r\nBig=99999999999\r\nNeg= -4\r\nNew=v\r\n");
}

TEST_F(IniFileTest, TwoObjectsOnOneFileAgreeAtOnce) {
  TIniFile writer(Path);
  // Made before the first write, so the reader would show a stale copy if it kept one from its
  // construction.
  TIniFile reader(Path);
  writer.WriteInteger("Window", "Top", 42);
  EXPECT_EQ(reader.ReadInteger("Window", "Top", 0), 42);
  writer.DeleteKey("window", "top");
  EXPECT_FALSE(reader.ValueExists("Window", "Top"));
  writer.WriteString("MRU Files", "File1", "/a.qvl");
  writer.EraseSection("mru files");
  EXPECT_FALSE(reader.SectionExists("MRU Files"));
}

TEST_F(IniFileTest, WriteKeepsFileModeAndLeavesNoTemporaryFile) {
  WriteWholeFile(Path, "[A]\r\n");
  // A mode unlike the usual 0644, so a file newly made in place of the old one would give itself
  // away.
  chmod(Path.c_str(), 0640);
  TIniFile(Path).WriteString("A", "k", "v");
  struct stat info {};
  ASSERT_EQ(stat(Path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  int entries = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(Dir.Path()))
    ++entries;
  // The settings file alone; a second entry would be a temporary file left behind.
  EXPECT_EQ(entries, 1);
}

TEST_F(IniFileTest, FailedOrUnsafeWritesRaiseAndLeaveFileAlone) {
  TIniFile missingFolder(Dir.File("no/such/folder/x.ini"));
  EXPECT_THROW(missingFolder.WriteString("A", "k", "v"), Exception);

  WriteWholeFile(Path, "[A]\r\nk=v\r\n");
  TIniFile ini(Path);
  // A line break in a value would start new lines, here a whole section with its own key. A "=" in
  // a key or a "]" in a section name would make the line read back as something else, so these are
  // refused as well.
  EXPECT_THROW(ini.WriteString("A", "k", "v\r\n[Options]\r\nTracker=evil"), Exception);
  EXPECT_THROW(ini.WriteString("A", "k=x", "v"), Exception);
  EXPECT_THROW(ini.WriteString("A]", "k", "v"), Exception);
  EXPECT_EQ(ReadWholeFile(Path), "[A]\r\nk=v\r\n");
}

// A file that exists but cannot be read, or that is read-only, keeps what it
// holds: the write is refused instead of replacing it with the new key alone.
TEST_F(IniFileTest, UnreadableOrReadOnlyFileRefusesTheWrite) {
  struct Case {
    const char* Name;
    mode_t Mode;
    bool AsAnyone; // without root's right to read and write any file
    std::string Error;
  };
  const std::string unreadable =
      "Cannot write the file '" + Path + "': the file cannot be read (Permission denied)";
  const std::string readOnly = "Cannot write the file '" + Path + "': the file is read-only";
  const std::vector<Case> cases = {
      {"unreadable", 0200, true, unreadable},
      {"read-only", 0444, true, readOnly},
      // The file's own permission holds for root too.
      {"read-only, also for root", 0444, false, readOnly},
  };
  const std::string before =
      "[Options]\r\nEMail=me@example.org\r\n\r\n[MRU Files]\r\nFile1=/a.qvl\r\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteWholeFile(Path, before);
    ASSERT_EQ(chmod(Path.c_str(), c.Mode), 0);
    std::string error = "no error";
    {
      // Lives in the inner block so that root's rights are back before the mode is reset and the
      // file read again. It is filled in just for the cases that need it, as root could otherwise
      // read or write the file despite its mode.
      std::optional<ScopedNoFileOverride> asAnyone;
      if (c.AsAnyone)
        asAnyone.emplace();
      try {
        TIniFile(Path).WriteString("Options", "Tracker", "t:6000");
      } catch (const Exception& e) {
        error = e.what();
      }
    }
    EXPECT_EQ(error, c.Error);
    // Gives the file back its normal mode, without which neither the read below nor the rewrite in
    // the next round would work for an ordinary user.
    chmod(Path.c_str(), 0644);
    EXPECT_EQ(ReadWholeFile(Path), before);
  }
}

TEST_F(IniFileTest, WritableFileInAnUnwritableFolderIsWrittenInPlace) {
  const std::string folder = Dir.File("locked");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  const std::string path = folder + "/settings.ini";
  // The old value is longer than the new one, so writing in place must also cut the file short, or
  // the end of the old text would remain.
  WriteWholeFile(path, "[Options]\r\nEMail=a much longer address than the new one@example.org\r\n");
  // No file can be created or renamed in this folder now, so the content has to go straight into
  // the existing file.
  ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
  {
    // Root could create files in the folder despite its mode, and the case would not arise.
    ScopedNoFileOverride asAnyone;
    TIniFile ini(path);
    ini.WriteString("Options", "EMail", "me@x");
    ini.WriteString("Options", "Tracker", "t:6000");
  }
  // Without write permission on the folder its files could not be removed afterwards.
  chmod(folder.c_str(), 0755);
  EXPECT_EQ(ReadWholeFile(path), "[Options]\r\nEMail=me@x\r\nTracker=t:6000\r\n");
  int entries = 0;
  for ([[maybe_unused]] auto& entry : std::filesystem::directory_iterator(folder))
    ++entries;
  EXPECT_EQ(entries, 1);
}
