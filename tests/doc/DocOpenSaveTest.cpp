/*
 * Drives a document through opening, saving and closing, and checks the return values, the paths
 * given to the read and write handlers, and the boxes shown on the way. Opening a modal box blocks
 * the call under test, so a watcher is set up before that call; its steps run while the box is
 * open and copy what they see into variables that are checked afterwards. In the return values a
 * cancelled question or dialog gives false, while a read or write that fails with a warning still
 * gives true.
 */
#include "DocFixture.h"

#include "QtHelpers.h"
#include "platform/Exception.h"

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>

#include <optional>

namespace {

// The box's text, answered with `button`.
struct Answer {
  // The step captures this, so an Answer has to stay where it was built. Text and Title are
  // declared before Watch, which means they exist before the watcher starts and are destroyed
  // after it.
  explicit Answer(const QString& button)
      : Watch({[this, button](QWidget* box) {
          Text = MessageBoxText(box);
          Title = box->windowTitle();
          PressButton(box, button);
        }}) {}
  QString Text;
  QString Title;
  ModalAnswers Watch;
};

// An argument that starts with a dash is passed over, and the first other one is opened; later
// file names are ignored. With no file name at all the result is false and nothing is read.
TEST_F(DocFixture, OpenParamFileOpensFirstArgumentThatIsNoOption) {
  struct Case {
    QStringList Arguments;
    bool Result;
    QStringList Reads;
  };
  // A relative argument reaches the read handler as an absolute path, resolved against the current
  // folder.
  const QString relative = QDir::currentPath() + "/b.qvl";
  const Case cases[] = {
      {{"-x", "/abs/a.qvl", "b.qvl"}, true, {"/abs/a.qvl"}},
      {{"-x", "b.qvl", "/abs/a.qvl"}, true, {relative}},
      {{"-x"}, false, {}},
      {{}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Arguments.join(' ').toStdString());
    // One document serves all the cases and keeps its file open, so neighbouring cases name
    // different files: opening the current file again would not call the read handler.
    Reads.clear();
    EXPECT_EQ(Doc->OpenParamFile(c.Arguments), c.Result);
    EXPECT_EQ(Reads, c.Reads);
  }
}

TEST_F(DocFixture, FailingReadWarnsClearsAndStillSucceeds) {
  Touch("listed.qvl");
  // The list is put into the settings file by hand and Loaded is not called, so the entry can
  // reach the menu only through the failure path, which rebuilds the block from this file.
  WriteWholeFile(Dir.File("settings.ini"),
                 "[MRU Files]\r\nFile1=" + Dir.File("listed.qvl") + "\r\n");
  int clears = 0;
  Doc->OnClear = [&](TDocument&) { ++clears; };
  Doc->OnRead = [](TDocument&, const QString&) { throw Exception("broken"); };
  Doc->KeepOpen = true;
  Doc->SetProgramName("P");

  Answer answer("OK");
  const QString bad = Path("bad.qvl");
  // True means that a file argument was found and handled, not that it was read. A caller learns
  // of the failure from the empty FileName.
  EXPECT_TRUE(Doc->OpenParamFile({bad}));
  EXPECT_TRUE(answer.Watch.Seen());
  EXPECT_EQ(answer.Title, "Warning");
  EXPECT_EQ(answer.Text, "Cannot read '" + bad + "'");
  EXPECT_TRUE(Doc->FileName().isEmpty());
  EXPECT_EQ(clears, 2); // the give-up before reading, then the failure
  // The failed file is not added to the list; the entry that was stored before is all that shows.
  EXPECT_EQ(RecentCaptions(), QStringList({"-", "&1  listed.qvl"}));
  EXPECT_EQ(Owner.windowTitle(), "P");
}

// As with reading, the failure is told by the box and not by the result. The target does not
// become the current file and gets no recent entry, although it exists on disk.
TEST_F(DocFixture, FailingWriteWarnsAndStillSucceeds) {
  Doc->OnWrite = [](TDocument&, const QString&) { throw Exception("read-only"); };
  Answer answer("OK");
  const QString target = Touch("out.qvl");
  EXPECT_TRUE(Doc->SaveToFile(target));
  EXPECT_EQ(answer.Text, "Cannot write to '" + target + "'");
  EXPECT_TRUE(Doc->FileName().isEmpty());
  EXPECT_TRUE(RecentCaptions().isEmpty());
}

// With KeepOpen off a file is read and then forgotten: the document stays untitled and the file
// gets no recent entry. With it on, the file becomes the target of a later plain save.
TEST_F(DocFixture, KeepOpenDecidesWhetherTheFileBecomesCurrent) {
  const QString a = Touch("a.qvl");
  Doc->KeepOpen = false;
  EXPECT_TRUE(Doc->OpenFile(a));
  EXPECT_TRUE(Doc->FileName().isEmpty());
  EXPECT_TRUE(Doc->OpenFile(a)); // untitled, so read again
  EXPECT_EQ(Reads.size(), 2);
  EXPECT_TRUE(RecentCaptions().isEmpty());

  Doc->KeepOpen = true;
  EXPECT_TRUE(Doc->OpenFile(a));
  EXPECT_EQ(Doc->FileName(), a);
  // Names are compared without regard to letter case, so this path matches a.qvl though no such
  // file was created. Reads stays at 3: two with KeepOpen off and one with it on.
  EXPECT_TRUE(Doc->OpenFile(Path("A.QVL"))); // taken as the open file
  EXPECT_EQ(Reads.size(), 3);
  // With a current file the save goes straight to it, without a dialog.
  EXPECT_TRUE(Doc->SaveDocument());
  EXPECT_EQ(Writes, QStringList({a}));
}

// A question appears in just one combination, saPromptToSave with a modified document. No lets the
// close go on without saving, Cancel stops it, and the other two actions let it go on unasked.
TEST_F(DocFixture, CloseQueryAsksOnlyWhenPromptingForAModifiedDocument) {
  struct Case {
    TDocSaveAction Action;
    bool Modified;
    const char* Button; // nullptr: no question expected
    bool Result;
  };
  const Case cases[] = {
      {saPromptToSave, false, nullptr, true},  {saPromptToSave, true, "No", true},
      {saPromptToSave, true, "Cancel", false}, {saNeverSave, true, nullptr, true},
      {saAlwaysSave, true, nullptr, true},
  };
  Doc->SetUntitledFileName("untitled.qvl");
  for (const Case& c : cases) {
    // The trace number is the action's enum value times ten, plus one if the document is modified.
    SCOPED_TRACE(int(c.Action) * 10 + c.Modified);
    Doc->SaveAction = c.Action;
    Doc->SetModified(c.Modified);
    // Cases that expect no question get a watcher too, so that a box shown by mistake is noticed
    // by the Seen check below.
    Answer answer(c.Button ? c.Button : "Cancel");
    EXPECT_EQ(Doc->CloseQuery(), c.Result);
    EXPECT_EQ(answer.Watch.Seen(), c.Button != nullptr);
    if (c.Button) {
      EXPECT_EQ(answer.Title, "Confirm");
      EXPECT_EQ(answer.Text, "Do you want to save your changes to 'untitled.qvl'?");
    }
  }
  EXPECT_TRUE(Writes.isEmpty()); // always-save writes only a current file
}

// Here the document has a current file, so closing writes it, unlike the untitled document in the
// test above.
TEST_F(DocFixture, AlwaysSaveWritesTheCurrentFileWithoutAsking) {
  const QString a = Touch("a.qvl");
  ASSERT_TRUE(Doc->OpenFile(a));
  Doc->SaveAction = saAlwaysSave;
  Doc->SetModified(true);
  EXPECT_TRUE(Doc->CloseQuery());
  EXPECT_EQ(Writes, QStringList({a}));
}

TEST_F(DocFixture, YesSavesAndCancelledOpenKeepsTheDocument) {
  const QString a = Touch("a.qvl");
  ASSERT_TRUE(Doc->OpenFile(a));
  // The handler is set after the first open, which therefore asks nothing. It reports a modified
  // document even after a save, so the second block is asked again without any new change.
  Doc->OnGetModified = [](TDocument&, bool& isModified) { isModified = true; };
  {
    Answer answer("Yes");
    EXPECT_TRUE(Doc->CloseQuery());
    EXPECT_EQ(answer.Text, "Do you want to save your changes to '" + a + "'?");
    EXPECT_EQ(Writes, QStringList({a}));
  }
  {
    Answer answer("Cancel");
    // Cancel stops the open before anything is given up: a.qvl stays current and b.qvl is not
    // read.
    EXPECT_FALSE(Doc->OpenFile(Touch("b.qvl")));
    EXPECT_EQ(Doc->FileName(), a);
    EXPECT_EQ(Reads, QStringList({a}));
  }
}

TEST_F(DocFixture, YesOnAnUntitledDocumentWithCancelledSaveAsGivesFalse) {
  Doc->SetUntitledFileName("untitled.qvl");
  Doc->SetModified(true);
  // The watcher for the file dialog is made inside the first step, once the question has been
  // answered, so it meets the dialog and not the question. It is kept out here because it must
  // outlive that step.
  std::optional<ModalAnswers> dialogWatch;
  QString dialogTitle;
  ModalAnswers question({[&](QWidget* box) {
    PressButton(box, "Yes");
    dialogWatch.emplace(std::vector<ModalAnswers::Step>{[&](QWidget* dialog) {
      dialogTitle = dialog->windowTitle();
      qobject_cast<QDialog*>(dialog)->reject();
    }});
  }});
  // Cancelling the dialog cancels the whole chain: nothing is saved, so the new document is
  // refused and the changes stay marked as modified.
  EXPECT_FALSE(Doc->NewDocument());
  EXPECT_EQ(dialogTitle, "Save As");
  EXPECT_TRUE(Doc->Modified());
  EXPECT_TRUE(Writes.isEmpty());
}

TEST_F(DocFixture, OpenDialogShowsTheDocumentTypeAndOpensTheChoice) {
  Doc->Description = "Quillfen Shortcut";
  Doc->Extension = "qvl";
  const QString current = Touch("current.qvl");
  ASSERT_TRUE(Doc->OpenFile(current));
  const QString chosen = Touch("chosen.qvl");

  // The step copies out whatever is checked later, as the dialog need not outlive OpenDocument.
  // Afterwards this pointer is only compared with null.
  QFileDialog* seen = nullptr;
  QStringList filters;
  QString title, folder, proposed, suffix;
  ModalAnswers watch({[&](QWidget* widget) {
    seen = qobject_cast<QFileDialog*>(widget);
    if (!seen)
      return;
    title = seen->windowTitle();
    filters = seen->nameFilters();
    folder = seen->directory().absolutePath();
    // This is the object name of the edit inside Qt's own file dialog; a native dialog would have
    // no such child.
    proposed = seen->findChild<QLineEdit*>("fileNameEdit")->text();
    suffix = seen->defaultSuffix();
    EXPECT_EQ(seen->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(seen->acceptMode(), QFileDialog::AcceptOpen);
    // The current file is selected once the folder has loaded; then the user
    // clears the selection and types another name.
    EXPECT_TRUE(WaitFor([&] { return seen->selectedFiles() == QStringList({current}); }, 2000));
    seen->findChild<QListView*>("listView")->clearSelection();
    seen->findChild<QLineEdit*>("fileNameEdit")->setText("chosen.qvl");
    EXPECT_TRUE(WaitFor([&] { return seen->selectedFiles() == QStringList({chosen}); }, 2000))
        << seen->selectedFiles().join(",").toStdString();
    // QFileDialog makes accept protected, while it is public in QDialog, hence the cast.
    static_cast<QDialog*>(seen)->accept();
  }});
  EXPECT_TRUE(Doc->OpenDocument());
  ASSERT_NE(seen, nullptr);
  EXPECT_EQ(title, "Open");
  // The built filter's *.* arrives as a plain * here, which in Qt also matches names without a
  // dot.
  EXPECT_EQ(filters, QStringList({"Quillfen Shortcut (*.qvl)", "All Files (*)"}));
  EXPECT_EQ(folder, QString::fromStdString(Dir.Path()));
  EXPECT_EQ(proposed, "current.qvl");
  EXPECT_EQ(suffix, "qvl");
  EXPECT_EQ(Reads, QStringList({current, chosen}));
}

TEST_F(DocFixture, SaveDialogProposesTheUntitledNameAndAddsTheExtension) {
  Doc->Description = "Quillfen Shortcut";
  Doc->Extension = "qvl";
  Doc->KeepOpen = false;
  QDir().mkpath(Path("shortcuts"));
  // The untitled name may carry a folder. The dialog opens in that folder, made above, and
  // proposes just the last part as the name.
  Doc->SetUntitledFileName(Path("shortcuts/Joe's FTP.qvl"));

  QStringList filters;
  QString title, folder, proposed;
  bool confirmsOverwrite = false;
  ModalAnswers watch({[&](QWidget* widget) {
    auto* dialog = qobject_cast<QFileDialog*>(widget);
    // A failing ASSERT in a lambda leaves the step, not the test.
    ASSERT_NE(dialog, nullptr);
    title = dialog->windowTitle();
    filters = dialog->nameFilters();
    folder = dialog->directory().absolutePath();
    proposed = dialog->findChild<QLineEdit*>("fileNameEdit")->text();
    confirmsOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite) &&
                        dialog->acceptMode() == QFileDialog::AcceptSave;
    dialog->findChild<QLineEdit*>("fileNameEdit")->setText("joe");
    static_cast<QDialog*>(dialog)->accept();
  }});
  EXPECT_TRUE(Doc->SaveDocumentAs());
  EXPECT_EQ(title, "Save As");
  EXPECT_EQ(filters, QStringList({"Quillfen Shortcut (*.qvl)"}));
  EXPECT_EQ(folder, Path("shortcuts"));
  EXPECT_EQ(proposed, "Joe's FTP.qvl");
  EXPECT_TRUE(confirmsOverwrite);
  // The typed joe has no extension, so the document's own is added: joe becomes joe.qvl in the
  // dialog's folder.
  EXPECT_EQ(Writes, QStringList({Path("shortcuts/joe.qvl")}));
}

TEST_F(DocFixture, CancelledDialogsChangeNothingAndOwnFiltersWin) {
  // A filter set by hand replaces the built one. The patterns after the bar count, not those in
  // the label: *.txt;*.text becomes (*.txt *.text), though the label names *.txt alone.
  Doc->FilterOpen = "Text (*.txt)|*.txt;*.text";
  QStringList filters;
  {
    ModalAnswers watch({[&](QWidget* widget) {
      filters = qobject_cast<QFileDialog*>(widget)->nameFilters();
      qobject_cast<QDialog*>(widget)->reject();
    }});
    EXPECT_FALSE(Doc->OpenDocument());
  }
  EXPECT_EQ(filters, QStringList({"Text (*.txt *.text)"}));
  {
    ModalAnswers watch({[](QWidget* widget) { qobject_cast<QDialog*>(widget)->reject(); }});
    EXPECT_FALSE(Doc->SaveDocumentAs());
    EXPECT_TRUE(watch.Seen());
  }
  EXPECT_TRUE(Reads.isEmpty());
  EXPECT_TRUE(Writes.isEmpty());
}

} // namespace
