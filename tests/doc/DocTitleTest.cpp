/*
 * Checks how the document composes the title from the modified mark, the file name and the program
 * name, and that the owner window and the application title both get it. The setters compose it at
 * once, whereas plain fields such as AddToTitle count from the next composing, so the order of
 * assignments matters. The last two tests pin the defaults of a new document, the built dialog
 * filters and the settings file name.
 */
#include "DocFixture.h"
#include "doc/ApplicationTitle.h"

#include <QCoreApplication>

namespace {

// One row of settings with the title they give. The full form is mark, file name, " - ", program
// name; a part that is switched off or empty drops out together with its separator.
struct TitleCase {
  const char* ProgramName;
  bool AddToTitle;
  bool AutoShowModified;
  bool Modified;
  const char* CurrentFile; // opened with KeepOpen; nullptr = untitled
  const char* Expected;
};

class DocTitleTest : public DocFixture, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(DocTitleTest, ComposesOwnerCaptionAndApplicationTitle) {
  const TitleCase& c = GetParam();
  QCoreApplication::setApplicationName("quillfen-client");
  Doc->SetUntitledFileName("untitled.qvl");
  Doc->SetProgramName(c.ProgramName);
  Doc->AddToTitle = c.AddToTitle;
  Doc->AutoShowModified = c.AutoShowModified;
  if (c.CurrentFile) {
    // The file need not exist, since the fixture's read handler just records the path. Its folder
    // does not show in the title.
    ASSERT_TRUE(Doc->OpenFile(Path(c.CurrentFile)));
  }
  // Setting the opposite value first makes the second call a real change, which composes the title
  // anew after AddToTitle and AutoShowModified were assigned as plain fields.
  Doc->SetModified(!c.Modified);
  Doc->SetModified(c.Modified);

  EXPECT_EQ(Owner.windowTitle(), QString(c.Expected));
  EXPECT_EQ(ApplicationTitle(), QString(c.Expected));
  // The window system's name of the program does not follow the title.
  EXPECT_EQ(QCoreApplication::applicationName(), "quillfen-client");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DocTitleTest,
    ::testing::Values(
        TitleCase{"Quillfen Client", true, false, false, nullptr, "untitled.qvl - Quillfen Client"},
        TitleCase{"Quillfen Client", true, false, false, "home.qvl", "home.qvl - Quillfen Client"},
        TitleCase{"Quillfen Client", true, true, true, "home.qvl", "*home.qvl - Quillfen Client"},
        TitleCase{"Quillfen Client", true, false, true, "home.qvl", "home.qvl - Quillfen Client"},
        TitleCase{"Quillfen Client", true, true, false, "home.qvl", "home.qvl - Quillfen Client"},
        TitleCase{"Quillfen Client", false, false, false, nullptr, "Quillfen Client"},
        TitleCase{"Quillfen Client", false, false, false, "home.qvl", "Quillfen Client"},
        TitleCase{"", true, false, false, "home.qvl", "home.qvl"},
        TitleCase{"", true, false, false, nullptr, "untitled.qvl"}));

// The main window applies its values in property order; the setters already
// compose the title, so the untitled name is in it until the next update.
TEST_F(DocFixture, MainWindowSetUpLeavesUntitledTitleUntilNextUpdate) {
  Doc->AutoRegister = false;
  Doc->KeepOpen = false;
  Doc->MRUMax = 8;
  Doc->SetProgramName("Quillfen Client");
  // The untitled name is still empty at this point, so the program name stands alone.
  EXPECT_EQ(ApplicationTitle(), "Quillfen Client");
  Doc->Description = "Quillfen Shortcut";
  Doc->Extension = "qvl";
  Doc->SetUntitledFileName("untitled.qvl");
  // This comes after the title was composed and is a plain field, so the untitled name stays
  // visible; Loaded does not compose the title either.
  Doc->AddToTitle = false;
  Doc->Loaded();
  EXPECT_EQ(ApplicationTitle(), "untitled.qvl - Quillfen Client");
  EXPECT_EQ(Owner.windowTitle(), "untitled.qvl - Quillfen Client");

  // A caption set from outside lasts until the document next composes its own, which then
  // overwrites it. Opening a file does so even with KeepOpen off.
  Owner.setWindowTitle("Quillfen Client - (not connected)");
  Doc->OpenFile(Path("a.qvl"));
  EXPECT_EQ(Owner.windowTitle(), "Quillfen Client");
  EXPECT_EQ(ApplicationTitle(), "Quillfen Client");
}

TEST_F(DocFixture, ModifiedChangeUpdatesTitleAndFiresOnlyOnChange) {
  int changes = 0;
  Doc->OnChangeModified = [&](TDocument& sender) {
    EXPECT_EQ(&sender, Doc.get());
    ++changes;
  };
  Doc->AutoShowModified = true;
  Doc->SetProgramName("P");
  // A new document is already unmodified, so this is no change and the handler stays silent.
  Doc->SetModified(false);
  EXPECT_EQ(changes, 0);
  Doc->SetModified(true);
  Doc->SetModified(true);
  EXPECT_EQ(changes, 1);
  // The mark is put in front even when no file name is shown.
  EXPECT_EQ(Owner.windowTitle(), "*P");
  Doc->SetModified(false);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(Owner.windowTitle(), "P");
}

TEST_F(DocFixture, DefaultsAreTheComponentsOwn) {
  // A document of its own is needed, because the fixture has already changed some fields and
  // handlers of Doc.
  TDocument fresh;
  EXPECT_FALSE(fresh.AutoRegister);
  EXPECT_TRUE(fresh.RegKeyName.isEmpty());
  EXPECT_TRUE(fresh.RegDescription.isEmpty());
  EXPECT_FALSE(fresh.AutoShowModified);
  EXPECT_TRUE(fresh.KeepOpen);
  EXPECT_EQ(fresh.MRUMenu, nullptr);
  EXPECT_EQ(fresh.MRUMax, 5);
  EXPECT_TRUE(fresh.ProgramName().isEmpty());
  EXPECT_TRUE(fresh.Description.isEmpty());
  EXPECT_TRUE(fresh.Extension.isEmpty());
  EXPECT_TRUE(fresh.FilterOpen.isEmpty());
  EXPECT_TRUE(fresh.FilterSave.isEmpty());
  EXPECT_TRUE(fresh.UntitledFileName().isEmpty());
  EXPECT_TRUE(fresh.AddToTitle);
  EXPECT_EQ(fresh.SaveAction, saPromptToSave);
  EXPECT_FALSE(fresh.OnGetModified || fresh.OnClear || fresh.OnRead || fresh.OnWrite ||
               fresh.OnChangeModified);
  EXPECT_TRUE(fresh.FileName().isEmpty());
  EXPECT_FALSE(fresh.Modified());
}

TEST_F(DocFixture, BuiltFiltersAndSettingsFileName) {
  Doc->Description = "Quillfen Shortcut";
  Doc->Extension = "qvl";
  // Label and pattern alternate between bars. The open filter ends with a pair for all files,
  // which the save filter lacks.
  EXPECT_EQ(Doc->BuiltOpenFilter(), "Quillfen Shortcut (*.qvl)|*.qvl|All Files (*.*)|*.*");
  EXPECT_EQ(Doc->BuiltSaveFilter(), "Quillfen Shortcut (*.qvl)|*.qvl");
  // The ending is added to the full path of the program: /opt/app would give /opt/app.ini.
  EXPECT_EQ(TDocument::SettingsFileName(), QCoreApplication::applicationFilePath() + ".ini");
}

} // namespace
