/*
 * Checks how a file type is registered with a Linux desktop: a desktop entry that starts the
 * program and a MIME package that ties the extension to a type. The first tests call the text and
 * path functions directly. The later ones go through TDocument, which fills the association from
 * its fields and writes both files below XDG_DATA_HOME, pointed here at a fresh folder so that the
 * user's own registrations stay untouched.
 */
#include "platform/FileAssociation.h"
#include "doc/Doc.h"

#include "ScopedEnv.h"
#include "TempDir.h"

#include <QCoreApplication>
#include <QFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Two layers of escaping apply. Quoting puts a backslash before a quote, dollar, backtick or
// backslash, and the entry file then doubles each backslash: a quote ends up with two before it,
// and one backslash becomes four. A percent sign is doubled, since a single one starts a field
// code such as %f.
TEST(FileAssociation, ExecArgumentIsQuotedAndEscaped) {
  struct Case {
    const char* Path;
    const char* Line; // as it stands in the file
  };
  const Case cases[] = {
      {"/usr/bin/quillfen-client", R"("/usr/bin/quillfen-client")"},
      {"/opt/my apps/q", R"("/opt/my apps/q")"},
      {R"(/a"b)", R"("/a\\"b")"},
      {"/a$b`c", R"("/a\\$b\\`c")"},
      {R"(/a\b)", R"("/a\\\\b")"},
      {"/100%/q", R"("/100%%/q")"},
      {"/a'b;c", R"("/a'b;c")"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(QuoteExecArgument(c.Path), c.Line) << c.Path;
}

TEST(FileAssociation, DataHomeFallsBackToTheHomeFolder) {
  ScopedEnv home("HOME", "/home/someone");
  {
    ScopedEnv data("XDG_DATA_HOME", "/data/home");
    EXPECT_EQ(XdgDataHome(), "/data/home");
  }
  // A relative value is treated like an empty one and leads to the fallback below HOME. The cast
  // is needed because a bare nullptr would give the list a second element type.
  for (const char* value : {(const char*)nullptr, "", "relative/dir"}) {
    ScopedEnv data("XDG_DATA_HOME", value);
    EXPECT_EQ(XdgDataHome(), "/home/someone/.local/share");
  }
}

// The key is put into lower case for both names, and its dots stay.
TEST(FileAssociation, NamesComeFromTheTypeKey) {
  EXPECT_EQ(AssociationFileBase("Quillfen.Shortcut.2"), "quillfen.shortcut.2");
  EXPECT_EQ(MimeTypeName("Quillfen.Shortcut.2"), "application/x-quillfen.shortcut.2");
  // The slash and the space each become a hyphen, so the result is a single file name and cannot
  // lead to another folder.
  EXPECT_EQ(AssociationFileBase("../My Type"), "..-my-type");
}

// With a menu part the entry shows in the application menu, with its icon
// and the class of the windows it opens.
TEST(FileAssociation, MenuEntryShowsInTheMenu) {
  // The fields are filled by position, with the menu part as the inner braces, so a change of
  // their order in the struct has to be followed here.
  TFileAssociation association{"qvl",
                               "Quillfen.Shortcut.2",
                               "Quillfen Shortcut",
                               "Quillfen Client",
                               "/opt/my apps/quillfen-client",
                               {"FTP Client", "Browse; and\ttransfer", "quillfen-client",
                                "Network;FileTransfer;", "FTP;", "quillfen-client"}};
  // The tab in the comment is written as a backslash and a t, while the semicolon stays as it is.
  // TryExec takes the bare path, while Exec takes the quoted one. The menu's comment is used
  // instead of the type's description, and there is no NoDisplay line.
  EXPECT_EQ(DesktopEntryText(association), "[Desktop Entry]\n"
                                           "Type=Application\n"
                                           "Version=1.0\n"
                                           "Name=Quillfen Client\n"
                                           "GenericName=FTP Client\n"
                                           "Comment=Browse; and\\ttransfer\n"
                                           "Icon=quillfen-client\n"
                                           "TryExec=/opt/my apps/quillfen-client\n"
                                           "Exec=\"/opt/my apps/quillfen-client\" %f\n"
                                           "MimeType=application/x-quillfen.shortcut.2;\n"
                                           "Terminal=false\n"
                                           "Categories=Network;FileTransfer;\n"
                                           "Keywords=FTP;\n"
                                           "StartupWMClass=quillfen-client\n");
  EXPECT_NE(MimePackageText(association).find("\n    <icon name=\"quillfen-client\"/>\n"),
            std::string::npos);
}

// Gives each test a filled-in document and a data folder of its own. A test that needs an
// incomplete document clears fields from this state.
class RegisterFileTypeTest : public ::testing::Test {
protected:
  void SetUp() override {
    Doc.Extension = "qvl";
    Doc.RegKeyName = "Quillfen.Shortcut.2";
    Doc.RegDescription = "Quillfen Shortcut";
    Doc.SetProgramName("Quillfen Client");
  }
  std::string DesktopFile() const { return Dir.File("applications/quillfen.shortcut.2.desktop"); }
  std::string MimeFile() const { return Dir.File("mime/packages/quillfen.shortcut.2.xml"); }
  bool DirEmpty() const { return fs::is_empty(Dir.Path()); }

  TempDir Dir;
  // Dir has to be declared before this member, whose initial value is taken from it. In the
  // reverse order of destruction the variable is dealt with before the folder goes away.
  ScopedEnv Data{"XDG_DATA_HOME", Dir.Path().c_str()};
  TDocument Doc;
};

// Each of the three fields is emptied in turn and then put back, so one missing value at a time is
// enough to stop the registration. Not even the subfolders are created.
TEST_F(RegisterFileTypeTest, AnyEmptyFieldWritesNothing) {
  for (QString TDocument::*field :
       {&TDocument::Extension, &TDocument::RegKeyName, &TDocument::RegDescription}) {
    const QString saved = Doc.*field;
    Doc.*field = "";
    Doc.RegisterFileType();
    EXPECT_TRUE(DirEmpty());
    Doc.*field = saved;
  }
}

TEST_F(RegisterFileTypeTest, WritesDesktopEntryAndMimePackage) {
  Doc.RegisterFileType();
  // The path of the test program differs between builds, so the expected line is made with the
  // function whose escaping the first test pins.
  const std::string exec =
      QuoteExecArgument(QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString());
  // Without a menu part the type's description serves as the comment, and NoDisplay keeps the
  // entry out of the application menu.
  EXPECT_EQ(ReadWholeFile(DesktopFile()),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Version=1.0\n"
            "Name=Quillfen Client\n"
            "Comment=Quillfen Shortcut\n"
            "TryExec=" +
                QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString() +
                "\n"
                "Exec=" +
                exec +
                " %f\n"
                "MimeType=application/x-quillfen.shortcut.2;\n"
                "Terminal=false\n"
                "NoDisplay=true\n");
  const std::string mime = ReadWholeFile(MimeFile());
  EXPECT_NE(mime.find("<mime-type type=\"application/x-quillfen.shortcut.2\">"), std::string::npos);
  EXPECT_NE(mime.find("<comment>Quillfen Shortcut</comment>"), std::string::npos);
  EXPECT_NE(mime.find("<glob pattern=\"*.qvl\"/>"), std::string::npos);
}

// Loaded registers the type only when AutoRegister is set. It does not look at what is there: the
// file changed by hand is replaced with the same text as before.
TEST_F(RegisterFileTypeTest, RewrittenAtEveryStartOnlyWithAutoRegister) {
  Doc.Loaded();
  EXPECT_TRUE(DirEmpty());

  Doc.AutoRegister = true;
  Doc.Loaded();
  const std::string written = ReadWholeFile(DesktopFile());
  ASSERT_FALSE(written.empty());
  WriteWholeFile(DesktopFile(), "stale");
  Doc.Loaded();
  EXPECT_EQ(ReadWholeFile(DesktopFile()), written);
}

TEST_F(RegisterFileTypeTest, DescriptionIsEscapedInTheMimePackage) {
  // The description becomes XML text, so the ampersand and both angle brackets must turn into
  // entities or the package could not be parsed.
  Doc.RegDescription = "Q & <A>";
  Doc.RegisterFileType();
  EXPECT_NE(ReadWholeFile(MimeFile()).find("<comment>Q &amp; &lt;A&gt;</comment>"),
            std::string::npos);
}

// The MIME database tool runs on the written package when it is installed.
TEST_F(RegisterFileTypeTest, MimeDatabaseIsUpdatedWhenTheToolIsPresent) {
  // The tool is optional on a system, so its absence skips the test and does not fail it.
  if (access("/usr/bin/update-mime-database", X_OK) != 0)
    GTEST_SKIP() << "update-mime-database is not installed";
  Doc.RegisterFileType();
  // The tool writes this file from the package. It is read straight after the call, so
  // RegisterFileType must not return before the tool has finished. Lines in it begin with a
  // weight, which the search leaves out.
  const std::string globs = ReadWholeFile(Dir.File("mime/globs2"));
  EXPECT_NE(globs.find("application/x-quillfen.shortcut.2:*.qvl"), std::string::npos) << globs;
}

} // namespace
