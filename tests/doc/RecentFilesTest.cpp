/*
 * Checks the list of recent files in its two forms, the numbered block at the end of a menu and
 * the File1, File2 and following keys in the settings file. Loaded fills the menu from the keys,
 * opening a file with KeepOpen on puts it at the top, and SaveRecentFiles or giving up the
 * document writes the keys back. If the menu has entries of its own, a separator comes first in
 * the block and also in RecentItems, so the first file is then at index 1.
 */
#include "DocFixture.h"

#include "QtHelpers.h"
#include "platform/Exception.h"
#include "platform/IniFile.h"

#include <QApplication>

namespace {

class RecentFilesTest : public DocFixture {
protected:
  void WriteSettings(const std::string& section) {
    WriteWholeFile(Dir.File("settings.ini"), section);
  }
  // Reads a key straight from the settings file, past the document. The default text tells a
  // missing key from an empty one.
  std::string Recent(int number) const {
    return TIniFile(Dir.File("settings.ini"))
        .ReadString("MRU Files", "File" + std::to_string(number), "(none)");
  }
};

// There is no File2, so File3 is not reached although its file exists.
TEST_F(RecentFilesTest, LoadingStopsAtTheFirstMissingKey) {
  Touch("one.qvl");
  Touch("three.qvl");
  WriteSettings("[MRU Files]\r\nFile1=" + Dir.File("one.qvl") +
                "\r\nFile3=" + Dir.File("three.qvl") + "\r\n");
  Doc->Loaded();
  EXPECT_EQ(RecentCaptions(), QStringList({"-", "&1  one.qvl"}));
  const QAction* separator = Menu.actions().at(1);
  ASSERT_TRUE(separator->isSeparator());
  EXPECT_TRUE(separator->text().isEmpty()) << "a style may draw it as a label";
}

// A key whose file is gone does not end the loading, unlike a missing key. The remaining entry is
// numbered from 1 again, and saving rewrites the section in that form, so the old File2 disappears
// while other sections stay.
TEST_F(RecentFilesTest, DeletedFileIsSkippedAndDroppedAtTheNextSave) {
  Touch("kept.qvl");
  WriteSettings("[MRU Files]\r\nFile1=" + Dir.File("deleted.qvl") +
                "\r\nFile2=" + Dir.File("kept.qvl") + "\r\n[Other]\r\nKey=1\r\n");
  Doc->Loaded();
  EXPECT_EQ(RecentCaptions(), QStringList({"-", "&1  kept.qvl"}));

  Doc->SaveRecentFiles();
  EXPECT_EQ(Recent(1), Dir.File("kept.qvl"));
  EXPECT_EQ(Recent(2), "(none)");
  EXPECT_EQ(TIniFile(Dir.File("settings.ini")).ReadString("Other", "Key", ""), "1");
}

TEST_F(RecentFilesTest, NinthFilePushesOutTheOldestNewestFirst) {
  Doc->KeepOpen = true;
  Doc->MRUMax = 8;
  for (int i = 1; i <= 9; ++i)
    ASSERT_TRUE(Doc->OpenFile(Touch("f" + std::to_string(i) + ".qvl")));

  QStringList expected = {"-"};
  // The number and the file count in opposite directions: f9 gets 10 - 9 = 1, and f2 gets 10 - 2 =
  // 8. The first file, f1, has dropped out.
  for (int i = 9; i >= 2; --i)
    expected << QString("&%1  f%2.qvl").arg(10 - i).arg(i);
  EXPECT_EQ(RecentCaptions(), expected);
  EXPECT_EQ(Menu.actions().first()->text(), "E&xit");

  // Giving up the document writes the list, newest first.
  Doc->CloseQuery();
  EXPECT_EQ(Recent(1), Dir.File("f9.qvl"));
  EXPECT_EQ(Recent(8), Dir.File("f2.qvl"));
  EXPECT_EQ(Recent(9), "(none)");
}

// Where the file system tells letter case apart these are two files, yet the list takes them for
// one: the entry moves to the top with the new spelling and beta.qvl goes down to 2.
TEST_F(RecentFilesTest, ReopeningUnderOtherLetterCaseMovesTheEntry) {
  Doc->KeepOpen = true;
  Doc->MRUMax = 8;
  ASSERT_TRUE(Doc->OpenFile(Touch("alpha.qvl")));
  ASSERT_TRUE(Doc->OpenFile(Touch("beta.qvl")));
  ASSERT_TRUE(Doc->OpenFile(Touch("ALPHA.QVL")));
  EXPECT_EQ(RecentCaptions(), QStringList({"-", "&1  ALPHA.QVL", "&2  beta.qvl"}));
  // The caption shows the bare name, while the action's data holds the full path that a click
  // opens.
  EXPECT_EQ(Doc->RecentItems()[1]->data().toString(), Path("ALPHA.QVL"));
}

TEST_F(RecentFilesTest, AFailingEntryReachesTheOwnersErrorConvention) {
  ASSERT_TRUE(Doc->OpenFile(Touch("a.qvl")));
  ASSERT_TRUE(Doc->OpenFile(Touch("b.qvl")));
  ASSERT_FALSE(Doc->RecentItems().empty());
  QStringList errors;
  // The runner stands in for the owner's way of handling errors. A click is run through it, so the
  // exception ends here and does not pass through Qt's event handling.
  Doc->HandlerRunner = [&](const std::function<void()>& handler) {
    try {
      handler();
    } catch (const Exception& error) {
      errors << error.what();
    }
  };
  Doc->SettingsPath = QString::fromStdString(Dir.Path()); // a folder: the list cannot be saved
  // The last item is a.qvl, while b.qvl is current. Choosing it gives up b.qvl, and that saves the
  // list, which fails.
  Doc->RecentItems().back()->trigger();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_FALSE(errors[0].isEmpty());
}

// Neither a missing file nor an empty name gets an entry, and no separator is left behind in the
// menu.
TEST_F(RecentFilesTest, MissingFilesAreNeverAdded) {
  Doc->AddRecentFile(Path("nowhere.qvl"), false);
  Doc->AddRecentFile("", false);
  EXPECT_TRUE(Doc->RecentItems().empty());
  EXPECT_TRUE(RecentCaptions().isEmpty());
}

// With no items at all saving returns without touching the file, so the key of a vanished file
// survives.
TEST_F(RecentFilesTest, SavingAnEmptyListLeavesTheSectionAlone) {
  WriteSettings("[MRU Files]\r\nFile1=" + Dir.File("gone.qvl") + "\r\n");
  Doc->Loaded();
  ASSERT_TRUE(Doc->RecentItems().empty());
  Doc->SaveRecentFiles();
  EXPECT_EQ(Recent(1), Dir.File("gone.qvl"));
}

// A list that holds only its separator erases the section and writes nothing.
class SeparatorOnlyDocument : public TDocument {
public:
  // The separator goes straight into the item list, a state that adding files would not leave
  // behind. The action has the menu as its parent but is not among the menu's entries.
  explicit SeparatorOnlyDocument(QMenu& menu) {
    auto* separator = new QAction("-", &menu);
    separator->setSeparator(true);
    FRecentItems.push_back(separator);
  }
};

TEST_F(RecentFilesTest, SavingOnlyTheSeparatorErasesTheSection) {
  WriteSettings("[MRU Files]\r\nFile1=" + Dir.File("old.qvl") + "\r\n[Window]\r\nState=1\r\n");
  SeparatorOnlyDocument doc(Menu);
  doc.SettingsPath = Doc->SettingsPath;
  doc.MRUMenu = &Menu;
  doc.SaveRecentFiles();
  // The section goes together with its header, and the one after it stays unchanged to the byte.
  EXPECT_EQ(SettingsText(), "[Window]\r\nState=1\r\n");
}

TEST_F(RecentFilesTest, TenthCaptionHasATwoDigitNumber) {
  std::string section = "[MRU Files]\r\n";
  for (int i = 1; i <= 10; ++i)
    section += "File" + std::to_string(i) + "=" +
               Touch("n" + std::to_string(i) + ".qvl").toStdString() + "\r\n";
  WriteSettings(section);
  // The limit lies above the ten files, so it does not cut the list.
  Doc->MRUMax = 12;
  Doc->Loaded();
  const QStringList captions = RecentCaptions();
  ASSERT_EQ(captions.size(), 11);
  EXPECT_EQ(captions[1], "&1  n1.qvl");
  // The separator has index 0, so index and number agree. The & stands before the first digit,
  // which makes 1 the access key here too.
  EXPECT_EQ(captions[10], "&10  n10.qvl");
}

// Loading stops after three files in key order, so m4 is left out although it exists.
TEST_F(RecentFilesTest, MRUMaxLimitsLoading) {
  std::string section = "[MRU Files]\r\n";
  for (int i = 1; i <= 4; ++i)
    section += "File" + std::to_string(i) + "=" +
               Touch("m" + std::to_string(i) + ".qvl").toStdString() + "\r\n";
  WriteSettings(section);
  Doc->MRUMax = 3;
  Doc->Loaded();
  EXPECT_EQ(RecentCaptions(), QStringList({"-", "&1  m1.qvl", "&2  m2.qvl", "&3  m3.qvl"}));
}

// Without entries of its own the menu gets no separator; the newest entry is
// still first and the limit still holds.
TEST_F(RecentFilesTest, MenuWithoutOwnEntriesHasNoSeparator) {
  QMenu bare;
  Doc->MRUMenu = &bare;
  Doc->KeepOpen = true;
  Doc->MRUMax = 3;
  for (int i = 1; i <= 4; ++i)
    ASSERT_TRUE(Doc->OpenFile(Touch("b" + std::to_string(i) + ".qvl")));
  QStringList captions;
  for (QAction* action : bare.actions())
    captions << action->text();
  // Four files were opened with a limit of three, so b1 is gone. Numbers start at the very first
  // entry, as no separator precedes it.
  EXPECT_EQ(captions, QStringList({"&1  b4.qvl", "&2  b3.qvl", "&3  b2.qvl"}));
  Doc->ClearRecentMenu();
  EXPECT_TRUE(bare.actions().isEmpty());
}

TEST_F(RecentFilesTest, ChoosingAnEntryOpensItsFile) {
  const QString listed = Touch("listed.qvl");
  WriteSettings("[MRU Files]\r\nFile1=" + listed.toStdString() + "\r\n");
  Doc->KeepOpen = false;
  Doc->Loaded();
  // The separator and one file.
  ASSERT_EQ(Doc->RecentItems().size(), 2u);
  Doc->RecentItems()[1]->trigger();
  EXPECT_EQ(Reads, QStringList({listed}));
  Doc->RecentFileClick(Doc->RecentItems()[0]); // the separator opens nothing
  EXPECT_EQ(Reads.size(), 1);
}

// A failed read rebuilds the block, destroying the entry whose click is running.
TEST_F(RecentFilesTest, FailedReadFromAnEntryRebuildsTheBlock) {
  const QString listed = Touch("listed.qvl");
  WriteSettings("[MRU Files]\r\nFile1=" + listed.toStdString() + "\r\n");
  Doc->OnRead = [](TDocument&, const QString&) { throw Exception("unreadable"); };
  Doc->Loaded();
  QString text;
  ModalAnswers watch({[&](QWidget* box) {
    text = MessageBoxText(box);
    PressButton(box, "OK");
  }});
  // The action may be gone once this returns, so the block is read anew below and no pointer to
  // the entry is kept.
  Doc->RecentItems()[1]->trigger();
  EXPECT_EQ(text, "Cannot read '" + listed + "'");
  // Lets events that the click left in the queue run before the menu is checked.
  QApplication::processEvents();
  EXPECT_EQ(RecentCaptions(), QStringList({"-", "&1  listed.qvl"}));
}

} // namespace
