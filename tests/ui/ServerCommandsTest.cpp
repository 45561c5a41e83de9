// New folder, rename in place, permissions and delete of whole trees through
// the window, against real servers; each checked in the server's folder.
#include "ExternalServer.h"
#include "FileRows.h"
#include "QtHelpers.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "VsftpdServer.h"
#include "doc/ApplicationTitle.h"

#include "net/FTPSocket.h"
#include "net/TextTokens.h"
#include "platform/IniFile.h"
#include "ui/FolderName.h"
#include "ui/Main.h"
#include "ui/PermissionsDialog.h"
#include "ui/QueueListModel.h"
#include "ui/Strings.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>

namespace {

namespace fs = std::filesystem;

// One server setup to run the tests against. Name becomes the test's suffix, so it may hold only
// letters, digits and underscores. Host is used both to start the server and to connect to it.
struct ServerCase {
  const char* Name;
  bool Vsftpd; // with TLS required; else pyftpdlib in the clear
  const char* Host;
  bool Passive;
};

// Makes an answer for ModalAnswers that fills in the folder name dialog. The name is copied into
// the closure, which runs after this function has returned.
std::function<void(QWidget*)> TypeFolderName(const QString& name) {
  return [name](QWidget* modal) {
    auto* form = qobject_cast<TFolderNameForm*>(modal);
    ASSERT_NE(form, nullptr) << "expected the folder name dialog";
    form->NameEdit->setText(name);
    form->accept();
  };
}

// Makes an answer that notes a message box's text and then presses the named button. `text` is
// held by reference, so it must outlive the ModalAnswers object that runs the answer. The text is
// read first, since pressing the button may close the box.
std::function<void(QWidget*)> RecordText(QString& text, const QString& button) {
  return [&text, button](QWidget* modal) {
    text = MessageBoxText(modal);
    PressButton(modal, button);
  };
}

// Each test prepares files directly in the server's folder, works on them through the window, and
// then looks at the disk again. What the window shows is thus compared with what the server really
// did.
class ServerCommandsTest : public ::testing::TestWithParam<ServerCase> {
protected:
  void SetUp() override {
    const ServerCase& c = GetParam();
    SetApplicationTitle("Quillfen Client");
    // With no tracker stored, FormCreate has no server list to fetch at start-up.
    settings.WriteString("Options", "Tracker", "");
    settings.WriteInteger("Options", "Passive", c.Passive ? 1 : 0);
    if (c.Vsftpd) {
      vsftpd = std::make_unique<VsftpdServer>(VsftpdServer::TOptions{.Host = c.Host});
      // A vsftpd that cannot run skips the test where that is acceptable and fails it otherwise.
      // Both macros return from SetUp at once, which leaves `form` null.
      if (!vsftpd->Unavailable().empty()) {
        if (vsftpd->Skippable())
          GTEST_SKIP() << vsftpd->Unavailable();
        FAIL() << vsftpd->Unavailable();
      }
      settings.WriteString("Options", "Encryption", "require");
      // Encryption is required, so the client is given the authority behind this server's
      // certificate.
      settings.WriteString("Options", "CAFile", vsftpd->Certificates().CaFile());
      root = vsftpd->LocalDir();
      user = VsftpdServer::LocalUser;
      password = VsftpdServer::LocalPass;
      port = vsftpd->Port();
    } else {
      root = served.File("root");
      fs::create_directory(root);
      pyftpdlib = StartFtpServer(root, {"--user", "alice", "--password", "secret"}, c.Host);
      ASSERT_TRUE(pyftpdlib->Running()) << "pyftpdlib did not start";
      port = pyftpdlib->Port();
    }
    form = std::make_unique<TMainForm>(
        settings,
        TAppPaths{QString::fromStdString(ini), QString::fromStdString(dir.File("Downloads"))},
        QStringList());
    form->SetTimeouts({.Response = 5});
    // Start-up reads the settings, so the passive mode, encryption and tracker entries have to be
    // written before this call.
    form->FormCreate();
  }
  void TearDown() override {
    // `form` is null when SetUp returned early because the server was unavailable.
    if (form)
      form->Disconnect();
  }

  // A folder the server's user may change (vsftpd runs as a user of its own).
  void Folder(const std::string& path) {
    // Opens up every level, deepest first: "old/ünter/tief" is followed by "old/ünter" and "old".
    // The mode is set afterwards with chmod because the umask limits what creating a folder gives.
    // The path must be relative, since the parent of "/" is "/" again and the loop would not end.
    fs::create_directories(root + "/" + path);
    for (fs::path at = path; !at.empty(); at = at.parent_path())
      chmod((root + "/" + at.string()).c_str(), 0777);
  }
  void File(const std::string& path) { WriteWholeFile(root + "/" + path, "data"); }
  bool Exists(const std::string& path) const { return fs::exists(fs::u8path(root + "/" + path)); }

  // Uses `user` and `password` as they stand, so a test that logs in as someone else sets them
  // first. The file list gets the focus because keys such as Delete act on the list that has it.
  void Connect() {
    form->ConnectToServer(GetParam().Host, port, user, password);
    ASSERT_TRUE(form->FTPClient().Connected());
    form->FilesList->setFocus();
  }
  void Select(const QString& name) {
    ASSERT_TRUE(SelectFile(*form, name)) << name.toStdString();
    form->FilesList->setFocus();
  }
  // The desktop's opener, standing in: it records what it was asked to open
  // in the file named by the result.
  std::string RecordOpens() {
    // Puts a script named xdg-open in a folder that is searched ahead of the rest of PATH.
    const std::string bin = served.File("bin");
    fs::create_directory(bin);
    std::string record = served.File("opened.txt");
    // Writes its arguments one per line to a ".part" file and renames that at the end. A test that
    // sees the record can therefore read it whole.
    WriteWholeFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + record +
                                          ".part && mv " + record + ".part " + record + "\n");
    chmod((bin + "/xdg-open").c_str(), 0755);
    // The changed PATH lasts as long as `opener` does, which is until the fixture is destroyed.
    opener.emplace("PATH", bin + ":" + std::getenv("PATH"));
    return record;
  }
  // The path the opener was given, once it was called.
  static std::string Opened(const std::string& record) {
    // Waits up to 10 seconds for the record, and gives an empty string if the opener was not
    // called.
    if (!QTest::qWaitFor([&] { return fs::exists(record); }, 10000))
      return {};
    const std::string opened = ReadWholeFile(record);
    // Drops the last character, the newline that the script's printf adds after the path.
    return opened.empty() ? opened : opened.substr(0, opened.size() - 1);
  }
  // "note.txt" ("hello") on the server, edited: the local copy's path once
  // it is opened and watched, else empty.
  std::string EditNote() {
    // Failures come back as an empty string, because fatal assertions can be used only in
    // functions that return void; callers assert that the result is not empty. It connects by
    // itself, so tests that use it do not call Connect.
    WriteWholeFile(root + "/note.txt", "hello");
    const std::string record = RecordOpens();
    form->ConnectToServer(GetParam().Host, port, user, password);
    // Writable by the server's own user (vsftpd's).
    chmod((root + "/note.txt").c_str(), 0666);
    if (!SelectFile(*form, "note.txt"))
      return {};
    form->RunHandler([&] { form->EditSelected1Click(); });
    std::string copy = Opened(record);
    // The copy must hold the five bytes of "hello", and it must be listed as edited. The listing
    // is waited for, as it may follow the opener's call.
    if (copy.empty() || ReadWholeFile(copy) != "hello" ||
        !QTest::qWaitFor([&] { return form->EditedFiles().size() == 1; }, 5000))
      return {};
    return copy;
  }
  // The name of the file list's selected entry, or an empty string when there is none. Tests use
  // it to see where the selection went after a command refreshed the rows.
  QString Current() const {
    const TFileItem* item = form->SelectedFileItem();
    return item ? QString::fromStdString(item->Name) : QString();
  }

  TempDir dir, served;
  std::string ini = dir.File("quillfen-client.ini");
  TIniFile settings{ini};
  std::unique_ptr<VsftpdServer> vsftpd;
  std::unique_ptr<ExternalServer> pyftpdlib;
  std::string root;
  // The defaults match the account that SetUp gives pyftpdlib; for vsftpd they are replaced with
  // its local user.
  QString user = "alice", password = "secret";
  int port = 0;
  std::unique_ptr<TMainForm> form;
  std::optional<ScopedEnv> opener;
};

TEST_P(ServerCommandsTest, EachCommandChangesTheServersFolderAndTheList) {
  // The tree to delete holds 2 files, "日本.txt" and "b.bin", in 4 folders: "old" itself, "ünter",
  // "tief" and "leer". "keep" and its file must survive.
  File("a.txt");
  Folder("old/ünter/tief");
  File("old/ünter/日本.txt");
  File("old/b.bin");
  Folder("old/leer");
  Folder("keep");
  File("keep/x.txt");
  Connect();
  const std::string start = form->FTPClient().GetCurrentDir();

  // New Folder: the name asked, the new row selected.
  {
    ModalAnswers answers({TypeFolderName("Grüße neu")});
    form->RunHandler([&] { form->NewFolder1Click(); });
    EXPECT_EQ(answers.Answered(), 1);
  }
  EXPECT_TRUE(Exists("Grüße neu"));
  EXPECT_EQ(Current(), "Grüße neu");

  // Permissions of the new folder (made by the server's user, which may change them).
  Select("Grüße neu");
  // Stands in for opening the menu, so that the action's state is up to date for the selected row
  // when it is read.
  emit form->Server1->aboutToShow();
  EXPECT_TRUE(form->Permissions1->isEnabled()) << "the listing gave a Unix mode";
  {
    QString shownOctal;
    ModalAnswers answers({[&](QWidget* modal) {
      auto* dialog = qobject_cast<TPermissionsForm*>(modal);
      ASSERT_NE(dialog, nullptr) << "expected the permissions dialog";
      shownOctal = dialog->OctalEdit->text();
      // The boxes run from the highest bit to the lowest. 0750 is 111 101 000 in binary, so boxes
      // 0 to 3 and box 5 are checked and the other four are cleared.
      for (std::size_t i = 0; i < 9; ++i)
        dialog->Boxes[i]->setChecked((0750u >> (8 - i)) & 1u);
      EXPECT_EQ(dialog->OctalEdit->text(), "750") << "the number follows the boxes";
      dialog->accept();
    }});
    form->RunHandler([&] { form->PermissionsSelected(); });
    EXPECT_EQ(answers.Answered(), 1);
    // A new folder starts from 777, and the umask 022 takes away write for group and others, which
    // leaves 755.
    EXPECT_EQ(shownOctal, "755") << "the mode the listing gave (umask 022)";
  }
  struct stat info {};
  ASSERT_EQ(stat((root + "/Grüße neu").c_str(), &info), 0);
  // The mask removes the bits for the file type, which st_mode also carries.
  EXPECT_EQ(info.st_mode & 0777, 0750u);
  EXPECT_EQ(Current(), "Grüße neu");

  // Rename in place: Escape leaves the name, Enter commits.
  Select("a.txt");
  form->RenameSelected();
  auto* edit = form->FilesList->findChild<QLineEdit*>("RenameEdit");
  ASSERT_NE(edit, nullptr);
  edit->setText("never.txt");
  QTest::keyClick(edit, Qt::Key_Escape);
  QCoreApplication::processEvents();
  EXPECT_TRUE(Exists("a.txt"));
  form->RenameSelected();
  // An editor waiting for its deferred deletion is still a child named "RenameEdit". Running the
  // deletions here makes sure that findChild gives the new editor and not the one closed with
  // Escape.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  edit = form->FilesList->findChild<QLineEdit*>("RenameEdit");
  ASSERT_NE(edit, nullptr);
  edit->setText("ä.txt");
  QTest::keyClick(edit, Qt::Key_Return);
  // The rename is done by the time the key press returns, so the disk can be read without waiting.
  EXPECT_FALSE(Exists("a.txt"));
  EXPECT_FALSE(Exists("never.txt"));
  EXPECT_TRUE(Exists("ä.txt"));
  EXPECT_EQ(Current(), "ä.txt");

  // Delete a tree with one question that says what goes.
  Select("old");
  {
    QString question;
    ModalAnswers answers({RecordText(question, "Yes")});
    form->RunHandler([&] { form->DeleteSelected(); });
    // The folder count includes "old" itself, and the whole tree is covered by this single
    // question.
    EXPECT_EQ(question, "Delete 'old' with 2 files in 4 folders?");
  }
  EXPECT_FALSE(Exists("old"));
  EXPECT_TRUE(Exists("keep/x.txt"));
  EXPECT_TRUE(Exists("ä.txt"));
  EXPECT_TRUE(Exists("Grüße neu"));
  QStringList names = FileNames(*form);
  names.removeAll(".."); // vsftpd's local user starts below the root
  // Folders are listed ahead of files, which is why "ä.txt" comes last.
  EXPECT_EQ(names, QStringList({"Grüße neu", "keep", "ä.txt"}));
  // Deleting a tree means visiting its folders on the server. Later commands rely on the
  // connection being back in the folder the list shows.
  EXPECT_EQ(form->FTPClient().GetCurrentDir(), start) << "the walk came back";

  // A file: No keeps it.
  Select("ä.txt");
  {
    QString question;
    ModalAnswers answers({RecordText(question, "No")});
    form->RunHandler([&] { form->DeleteSelected(); });
    EXPECT_EQ(question, "Delete 'ä.txt'?");
  }
  EXPECT_TRUE(Exists("ä.txt"));
}

// Both servers run in passive and active mode over IPv4 and in passive mode over IPv6. The vsftpd
// cases also cover TLS.
INSTANTIATE_TEST_SUITE_P(Servers, ServerCommandsTest,
                         testing::Values(ServerCase{"PyftpdlibPassive", false, "127.0.0.1", true},
                                         ServerCase{"PyftpdlibActive", false, "127.0.0.1", false},
                                         ServerCase{"PyftpdlibIpv6", false, "::1", true},
                                         ServerCase{"VsftpdTlsPassive", true, "127.0.0.1", true},
                                         ServerCase{"VsftpdTlsActive", true, "127.0.0.1", false},
                                         ServerCase{"VsftpdTlsIpv6", true, "::1", true}),
                         [](const testing::TestParamInfo<ServerCase>& info) {
                           return info.param.Name;
                         });

// The same fixture under another name, so that its tests can be given a shorter list of servers.
// Several of them compare pyftpdlib's exact replies, which another server would word differently.
class ServerRefusalTest : public ServerCommandsTest {};

TEST_P(ServerRefusalTest, RefusalsShowTheServersWordsAndChangeNothing) {
  File("a.txt");
  Folder("pub");
  // Set before Connect, which logs in with these fields. The server lets this user list the folder
  // but refuses changes to it.
  user = "anonymous";
  password = "me@example.org";
  Connect();
  const QStringList before = FileNames(*form);
  QString box;
  {
    // Two dialogs follow each other here: the name is typed, then the server's refusal is shown.
    ModalAnswers answers({TypeFolderName("new"), RecordText(box, "OK")});
    form->RunHandler([&] { form->NewFolder1Click(); });
  }
  EXPECT_EQ(box, "Could not create folder.\n'new': 550 Not enough privileges.");
  {
    ModalAnswers answers({RecordText(box, "OK")});
    // Calls the rename directly, without the editor in the row, so the error box is the first
    // dialog to answer.
    form->RunHandler([&] { form->RenameEntry("a.txt", "b.txt"); });
  }
  EXPECT_EQ(box, "Could not rename.\n'a.txt': 550 Not enough privileges.");
  EXPECT_FALSE(Exists("new"));
  EXPECT_TRUE(Exists("a.txt"));
  EXPECT_EQ(FileNames(*form), before);
}

TEST_P(ServerRefusalTest, AMissingNameAndATypedNameThatCannotBeSent) {
  File("a.txt");
  Connect();
  QString box;
  {
    ModalAnswers answers({RecordText(box, "OK")});
    // The name is not in the list, yet the request still goes to the server, whose 550 reply ends
    // up in the box.
    form->RunHandler([&] { form->RenameEntry("missing.txt", "b.txt"); });
  }
  EXPECT_EQ(box, "Could not rename.\n'missing.txt': 550 No such file or directory.");
  // A slash, the parent folder's name and a control character are each turned down with the
  // client's own message instead of a server reply.
  for (const QString& typed : {QString("a/b"), QString(".."), QString("tab\there")}) {
    ModalAnswers answers({TypeFolderName(typed), RecordText(box, "OK")});
    form->RunHandler([&] { form->NewFolder1Click(); });
    EXPECT_TRUE(box.startsWith("A name cannot hold") || box.startsWith("The name '..'"))
        << box.toStdString();
  }
  EXPECT_EQ(fs::directory_iterator(root)->path().filename(), "a.txt") << "nothing was made";
  EXPECT_TRUE(form->FTPClient().Connected());
}

TEST_P(ServerRefusalTest, TheDeleteKeyDeletesOnlyFromTheFileList) {
  File("a.txt");
  Connect();
  Select("a.txt");
  // The file stays selected while the focus moves to the queue, so the focus is what separates
  // this half of the test from the next.
  form->QueueList->setFocus();
  {
    // No answers are prepared, because the key must not bring up a question here.
    ModalAnswers nothing({});
    QTest::keyClick(form->QueueList, Qt::Key_Delete);
    EXPECT_EQ(nothing.Answered(), 0);
  }
  EXPECT_TRUE(Exists("a.txt"));
  form->FilesList->setFocus();
  Select("a.txt");
  QString question;
  {
    ModalAnswers answers({RecordText(question, "Yes")});
    QTest::keyClick(form->FilesList, Qt::Key_Delete);
  }
  EXPECT_EQ(question, "Delete 'a.txt'?");
  EXPECT_FALSE(Exists("a.txt"));
}

TEST_P(ServerRefusalTest, TheFilterNarrowsTheRowsAndCommandsTakeOnlyTheVisibleOnes) {
  File("a.txt");
  File("B.TXT");
  File("other.bin");
  Connect();
  form->FocusFilter();
  // Matching ignores case: "txt" keeps both "a.txt" and "B.TXT" and hides "other.bin".
  QTest::keyClicks(form->FilterEdit, "txt");
  // Collects the visible names. The filter hides rows and leaves them in the model, so each row's
  // hidden state has to be asked for.
  auto shown = [&] {
    QStringList names;
    for (int row = 0; row < FileRowCount(*form); ++row)
      if (!form->FilesList->isRowHidden(row, QModelIndex()))
        names << FileCell(*form, row, 0);
    return names;
  };
  EXPECT_EQ(shown(), QStringList({"a.txt", "B.TXT"}));
  EXPECT_EQ(form->FilteredOutRows(), 1);
  EXPECT_NE(form->FilterEdit->parentWidget()->findChild<QLabel*>(), nullptr);
  EXPECT_EQ(form->FilterEdit->parentWidget()->findChild<QLabel*>()->text(), "1 hidden");
  form->FilesList->selectAll();
  QString question;
  {
    ModalAnswers answers({RecordText(question, "Yes")});
    form->RunHandler([&] { form->DeleteSelected(); });
  }
  // Two and not three: even with everything selected, the command leaves out the row that the
  // filter hides.
  EXPECT_EQ(question, "Delete 2 items?");
  EXPECT_FALSE(Exists("a.txt"));
  EXPECT_FALSE(Exists("B.TXT"));
  EXPECT_TRUE(Exists("other.bin")) << "the hidden row was not deleted";
  // The fresh listing is filtered too; Escape in the field shows every row again.
  EXPECT_EQ(shown(), QStringList());
  QTest::keyClick(form->FilterEdit, Qt::Key_Escape);
  EXPECT_EQ(form->FilterEdit->text(), "");
  EXPECT_EQ(shown(), QStringList({"other.bin"}));
  EXPECT_EQ(form->FilteredOutRows(), 0);
}

// The texts of the context menu a right click on `view` opens (closed again unused).
QStringList ContextMenuTexts(QAbstractItemView* view) {
  QStringList texts;
  // Has to be queued before the signal is emitted, because the call returns only once the menu is
  // closed. The timer then fires inside the menu's own event loop, reads the entries and closes
  // it, so the locals it refers to are still alive.
  QTimer::singleShot(0, [&] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      for (QAction* action : menu->actions())
        if (!action->isSeparator())
          texts << action->text().section('\t', 0, 0) + (action->isEnabled() ? "" : " (off)");
      menu->close();
    }
  });
  emit view->customContextMenuRequested(QPoint(5, 5));
  return texts;
}

TEST_P(ServerRefusalTest, TheListsContextMenusOfferTheirCommands) {
  File("a.txt");
  Connect();
  Select("a.txt");
  EXPECT_EQ(ContextMenuTexts(form->FilesList),
            QStringList({"&Download File", "&New Folder...", "&Rename", "&Delete", "&Open", "&Edit",
                         "&Permissions...", "&Filter Files"}));
  EXPECT_EQ(
      ContextMenuTexts(form->QueueList),
      QStringList({"&Stop (off)", "&Remove (off)", "Move to &Top (off)", "Move to &Bottom (off)"}))
      << "nothing selected in an empty queue";
  EXPECT_EQ(ContextMenuTexts(form->FinishedList), QStringList({"&Retry (off)", "&Clear (off)"}));
  // The row is put in by hand, so Connect and Copy URL have a server to work on although no
  // tracker was contacted.
  auto* row = new QTreeWidgetItem(QStringList{"Plain", "127.0.0.1:21", "anon", "1", ""});
  form->TrackerView->addTopLevelItem(row);
  form->TrackerView->setCurrentItem(row);
  // The menu gives the tracker the focus, which Copy URL follows.
  form->activateWindow();
  // A widget holds the keyboard focus only while its window is active, so the menu is not opened
  // before that.
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  EXPECT_EQ(ContextMenuTexts(form->TrackerView),
            QStringList({"Connect to &Selected Server...", "&Copy URL to Clipboard",
                         "&Create Shortcut... (off)"}))
      << "no tracker was fetched, so no shortcut";
}

TEST_P(ServerRefusalTest, OpenHandsTheDownloadedFileToTheDesktopButNoProgram) {
  WriteWholeFile(root + "/note.txt", "hello");
  WriteWholeFile(root + "/run.sh", "#!/bin/sh\necho hi\n");
  const std::string record = RecordOpens();
  Connect();
  Select("note.txt");
  form->RunHandler([&] { form->OpenSelected1Click(); });
  const std::string file = Opened(record);
  ASSERT_FALSE(file.empty()) << "xdg-open not called";
  EXPECT_EQ(fs::path(file).filename(), "note.txt");
  EXPECT_EQ(ReadWholeFile(file), "hello") << "the downloaded copy";
  struct stat info {};
  // The file lies one folder below the private one, hence the step up by two parents.
  ASSERT_EQ(stat(fs::path(file).parent_path().parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u) << "a private folder";
  // Clears the first record, so that a record found later could come only from a second call of
  // the opener.
  fs::remove(record);

  Select("run.sh");
  QString box;
  {
    ModalAnswers answers({RecordText(box, "OK")});
    form->RunHandler([&] { form->OpenSelected1Click(); });
    // The box appears after the download has finished, which may be later than the handler's
    // return. The wait stays inside the block so that `answers` still exists by then.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.Answered() == 1; }, 10000));
  }
  EXPECT_TRUE(box.startsWith("'run.sh' was not opened, since it could run as a program."))
      << box.toStdString();
  // The script was still downloaded, unchanged, and is kept in the user's Downloads folder.
  EXPECT_EQ(ReadWholeFile(dir.File("Downloads/run.sh")), "#!/bin/sh\necho hi\n");
  EXPECT_FALSE(fs::exists(record)) << "a program is never handed to the desktop";

  // The private folder goes with the window.
  const std::string privateFolder = fs::path(file).parent_path().parent_path().string();
  form->Disconnect();
  form.reset();
  EXPECT_FALSE(fs::exists(privateFolder));
}

// Saved as many editors do: a new file renamed over the old one.
void SaveByRename(const std::string& path, const std::string& contents) {
  // The path names a different file afterwards, so a watch tied to the old file alone would miss
  // later saves.
  WriteWholeFile(path + ".new", contents);
  fs::rename(path + ".new", path);
}

TEST_P(ServerCommandsTest, EditUploadsEachSavedCopyAndDiscardLeavesTheServerAlone) {
  const std::string copy = EditNote();
  ASSERT_FALSE(copy.empty());
  const std::string note = root + "/note.txt";
  const QString server = FromBytes(FormatHostPort(GetParam().Host, port));

  // The length is passed because a plain C string would stop at the NUL: 3 letters, the NUL, 5
  // letters, 0xff, CR and LF make 12. The odd bytes would show any text conversion on the way.
  const std::string saved("new\0bytes\xff\r\n", 12);
  QString box;
  {
    ModalAnswers answers({RecordText(box, "Upload")});
    SaveByRename(copy, saved);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.Answered() == 1; }, 10000));
  }
  EXPECT_EQ(box, "'note.txt' from " + server + " was saved.\nUpload it to " + server + "?");
  ASSERT_TRUE(QTest::qWaitFor([&] { return ReadWholeFile(note) == saved; }, 10000))
      << "the server's file is the saved copy, byte for byte";
  // The two finished transfers are the download that opened the note and this upload. Waiting for
  // both keeps the next save from falling into a running transfer.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form->FinishedModel->rowCount() == 2; }, 10000));
  QTest::qWait(100);

  // Still watched after the rename; our own upload is no conflict.
  {
    // Just one answer is prepared, as a warning about a changed server file would be a second box.
    ModalAnswers answers({RecordText(box, "Upload")});
    WriteWholeFile(copy, "saved again, longer");
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.Answered() == 1; }, 10000));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return ReadWholeFile(note) == "saved again, longer"; }, 10000));
  }
  {
    ModalAnswers answers({RecordText(box, "Discard")});
    WriteWholeFile(copy, "discarded");
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.Answered() == 1; }, 10000));
  }
  EXPECT_TRUE(form->EditedFiles().empty());
  {
    // The copy is no longer listed, so this save should bring up no question; the wait gives a
    // late one time to appear.
    ModalAnswers none({});
    WriteWholeFile(copy, "not watched");
    QTest::qWait(1500);
  }
  EXPECT_EQ(ReadWholeFile(note), "saved again, longer");
}

TEST_P(ServerRefusalTest, EditAsksBeforeReplacingACopyChangedOnTheServer) {
  const std::string copy = EditNote();
  ASSERT_FALSE(copy.empty());
  // Changes the file behind the client's back, from the 5 bytes of "hello" to 14, which are the
  // two sizes the warning names.
  WriteWholeFile(root + "/note.txt", "someone else's");

  QString question, warning;
  {
    // First comes the usual question about uploading, then the warning that the server's file has
    // changed.
    ModalAnswers answers({RecordText(question, "Upload"), RecordText(warning, "No")});
    WriteWholeFile(copy, "mine");
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.Answered() == 2; }, 10000));
  }
  const QString server = QString("127.0.0.1:%1").arg(port);
  EXPECT_TRUE(warning.startsWith("'note.txt' on " + server +
                                 " has changed since it was downloaded (then 5 bytes, changed "))
      << warning.toStdString();
  EXPECT_TRUE(warning.contains("; now 14 bytes, changed ")) << warning.toStdString();
  EXPECT_TRUE(warning.endsWith(").\nReplace it with the saved copy?")) << warning.toStdString();
  // Leaves time for an upload that should not have started to reach the disk.
  QTest::qWait(500);
  EXPECT_EQ(ReadWholeFile(root + "/note.txt"), "someone else's") << "No keeps the server's copy";
  ASSERT_EQ(form->EditedFiles().size(), 1u) << "and the copy is still watched";

  {
    // Answering No did not settle the conflict: the server's file still differs from the one
    // downloaded, so the next save brings up both questions again.
    ModalAnswers answers({RecordText(question, "Upload"), RecordText(warning, "Yes")});
    WriteWholeFile(copy, "mine, saved again");
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.Answered() == 2; }, 10000));
  }
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return ReadWholeFile(root + "/note.txt") == "mine, saved again"; }, 10000));
  // Watching ends with the connection.
  form->Disconnect();
  EXPECT_TRUE(form->EditedFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerRefusalTest,
                         testing::Values(ServerCase{"Pyftpdlib", false, "127.0.0.1", true}),
                         [](const testing::TestParamInfo<ServerCase>& info) {
                           return info.param.Name;
                         });

} // namespace
