// Shortcut files on the main window: creating one from a tracker row and
// opening one through a fake tracker and a real local FTP server, from the
// menu, the recent-files block and the command line; the window placement
// through the window's own close and start.
#include "BrowseFixture.h"
#include "ScopedEnv.h"
#include "doc/ApplicationTitle.h"

#include "doc/Doc.h"
#include "platform/FileAssociation.h"

#include <QFileDialog>
#include <QMessageBox>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace {

// A tracker that lists `rows` between the two marks, on every connection.
std::unique_ptr<LoopbackPeer> FakeTracker(const std::string& rows, int port = 0) {
  return std::make_unique<LoopbackPeer>(
      [rows](PeerConnection& connection) {
        // The request line is read before anything is sent, so the reply follows the client's
        // request.
        connection.ReadLine(3000);
        // The closing mark is appended straight to the rows, so each row has to bring its own line
        // end; without it the last row and the final "201" would run together.
        connection.Send("201 servers\r\n" + rows + "201\r\n");
      },
      "127.0.0.1", port);
}

// The same "host:port" text serves as the configured tracker, as a shortcut's TrackerAddress and
// as the expected value of the window's TrackerAddress().
QString TrackerOf(const LoopbackPeer& tracker) {
  return QString("127.0.0.1:%1").arg(tracker.Port());
}

// Answers a file dialog with `path`, recording what it showed.
struct FileDialogSeen {
  QString Title;
  QString Proposed;
  bool WindowEnabled = true;
};
// The returned answer keeps the bare pointer, so a FileDialogSeen passed here has to outlive the
// modal run; with null nothing is recorded.
std::function<void(QWidget*)> ChooseFile(const QString& path, FileDialogSeen* seen = nullptr) {
  return [path, seen](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    // A failed ASSERT leaves only this lambda, not the test; the wrapper from Guarded still closes
    // the window afterwards.
    ASSERT_NE(dialog, nullptr) << "expected a file dialog";
    auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
    // Recorded before the edit is filled in, otherwise Proposed would hold the chosen path instead
    // of the program's suggestion.
    if (seen) {
      seen->Title = dialog->windowTitle();
      seen->Proposed = edit->text();
      seen->WindowEnabled = dialog->parentWidget()->isEnabled();
    }
    edit->setText(path);
    // QFileDialog declares accept() protected while QDialog has it public; the call through the
    // base is virtual and still runs the file dialog's own version.
    static_cast<QDialog*>(dialog)->accept();
  };
}

// A message box's caption and text, and a click on OK.
struct BoxSeen {
  QString Caption;
  QString Text;
};
// The answer writes through the captured reference, so the tests declare their BoxSeen before the
// ModalAnswers that uses it.
std::function<void(QWidget*)> RecordMessageBox(BoxSeen& seen) {
  return [&seen](QWidget* modal) {
    ASSERT_NE(qobject_cast<QMessageBox*>(modal), nullptr) << "expected a message box";
    // Caption and text are copied out before the click, because the click ends the box.
    seen = {modal->windowTitle(), MessageBoxText(modal)};
    PressButton(modal, "OK");
  };
}

// Dismisses the login dialog without credentials, which ends an opening before any connection is
// made.
std::function<void(QWidget*)> CancelLogin() {
  return [](QWidget* modal) {
    ASSERT_NE(qobject_cast<TLoginForm*>(modal), nullptr) << "expected the login dialog";
    qobject_cast<QDialog*>(modal)->reject();
  };
}

using Answer = std::function<void(QWidget*)>;

// Runs after an answer that normally has closed its window already; the visibility check keeps it
// from rejecting a dialog a second time.
void CloseIfOpen(QWidget* modal) {
  if (modal->isVisible())
    qobject_cast<QDialog*>(modal)->reject();
}

// Each answer closes its window even when it was not the one expected, and
// windows beyond the expected ones are closed as failures (they count as
// answered), so a fault fails the test instead of leaving a window open.
std::vector<Answer> Guarded(std::vector<Answer> answers) {
  // The capture copies the old answer before the assignment replaces it, so each wrapper calls the
  // original and not itself.
  for (Answer& answer : answers)
    answer = [answer](QWidget* modal) {
      answer(modal);
      CloseIfOpen(modal);
    };
  // These are added after the wrapping loop and therefore close their window themselves. With one
  // expected answer the list has four entries; a surplus box is then reported here and also raises
  // Answered() to 2, which fails the test's comparison with 1.
  for (int extra = 0; extra < 3; ++extra)
    answers.push_back([](QWidget* modal) {
      ADD_FAILURE() << "unexpected window: " << modal->windowTitle().toStdString() << ": "
                    << MessageBoxText(modal).toStdString();
      CloseIfOpen(modal);
    });
  return answers;
}

// Each test sets up its tracker and settings first, then calls Start, which builds the window and
// runs its start-up code. Where start-up itself opens a dialog, the ModalAnswers must exist before
// Start, since the dialog blocks inside that call.
class ShortcutTest : public BrowseFixture {
protected:
  // The window is made by each test, with its own arguments and settings.
  void SetUp() override {
    // A failed ASSERT in SetUp keeps the test body from running, so no test goes on without the
    // FTP server.
    ASSERT_TRUE(Server->Running()) << "pyftpdlib did not start";
    SetApplicationTitle("Quillfen Client");
  }

  void TearDown() override {
    // There is no window when SetUp failed or when a test was skipped before Start. Otherwise this
    // ends the session that a successful opening leaves connected.
    if (form)
      form->Disconnect();
  }

  // Builds the window without running FormCreate, for tests that need only what construction does.
  // An empty tracker leaves start-up with no list to fetch.
  void Create(const QStringList& arguments = {}, const QString& tracker = "") {
    settings.WriteString("Options", "Tracker", tracker.toStdString());
    // The listed servers are made up: nothing may try to reach them.
    settings.WriteString("Options", "CheckServers", "0");
    // On a repeated call the new window is constructed before the assignment destroys the old one;
    // a test that needs the old one gone first has to reset form itself.
    form = std::make_unique<TMainForm>(
        settings,
        TAppPaths{QString::fromStdString(ini), QString::fromStdString(dir.File("Downloads"))},
        arguments);
    // Set before FormCreate runs, so the start-up fetch is already bound by these limits and a
    // silent peer cannot hold a test for long.
    form->SetTimeouts({.TrackerRead = 2, .TrackerList = 3, .Response = 10});
  }
  void Start(const QStringList& arguments = {}, const QString& tracker = "") {
    Create(arguments, tracker);
    form->FormCreate();
  }

  // The address of the local FTP server; the trailing underscore keeps the name apart from the
  // Server member used in SetUp.
  QString Server_() const { return QString("127.0.0.1:%1").arg(Port); }
  // The name goes in without quotes, so it should contain no spaces. The row ends its own line,
  // which lets callers join several rows with +.
  std::string ServerRow(const char* name) const {
    return std::string(name) + " " + Server_().toStdString() + " anon 64 files\r\n";
  }

  QString WriteShortcut(const std::string& fileName, const QString& name, const QString& address,
                        const QString& tracker) {
    // All three keys are always written, so an empty argument gives a key with an empty value,
    // such as "Address=", and not an absent key.
    WriteWholeFile(dir.File(fileName), "[Shortcut]\r\nName=" + name.toStdString() +
                                           "\r\nAddress=" + address.toStdString() +
                                           "\r\nTrackerAddress=" + tracker.toStdString() + "\r\n");
    return QString::fromStdString(dir.File(fileName));
  }

  // Makes the row current, which is the one a save takes. The match is exact and must be unique,
  // so rows "Srv" and "srv" count as different servers.
  void SelectServer(const QString& name) {
    auto found = form->TrackerView->findItems(name, Qt::MatchExactly, 0);
    ASSERT_EQ(found.size(), 1) << name.toStdString();
    form->TrackerView->setCurrentItem(found.first());
  }

  // Connected to the local server, and the caption is the document's title,
  // which replaces the connection status once the shortcut has been read.
  void ExpectConnectedThroughTheShortcut() {
    EXPECT_TRUE(form->FTPClient().Connected());
    EXPECT_EQ(form->FTPClient().Login.Host, "127.0.0.1");
    EXPECT_EQ(form->FTPClient().Login.Port, static_cast<uint32_t>(Port));
    // Rows in the file list show that a directory listing arrived, not just that the connection
    // was opened.
    EXPECT_GT(form->FilesModel->rowCount(), 0);
    EXPECT_EQ(form->windowTitle(), "Quillfen Client");
  }

  // The File menu's entries after "E&xit".
  QStringList RecentBlock() const {
    QStringList captions;
    // The menu is reached through the parent of its Exit action, so this depends on the action
    // being owned by the File menu.
    QMenu* file = qobject_cast<QMenu*>(form->MenuAction("E&xit")->parent());
    const auto actions = file->actions();
    // Separators become "-". One recent file thus gives {"-", "&1  srv.qvl"}, and an empty result
    // means that not even the separator is there.
    for (qsizetype i = actions.indexOf(form->MenuAction("E&xit")) + 1; i < actions.size(); ++i)
      captions << (actions[i]->isSeparator() ? QString("-") : actions[i]->text());
    return captions;
  }
};

TEST(ShortcutFileName, KeepsLettersDigitsAndTheAllowedMarks) {
  // Characters outside the allowed set are dropped, not replaced: "Joe's FTP: MP3/Files" loses ":"
  // and "/" and the neighbours close up. Dropping the slashes also turns "../../etc/passwd" into a
  // single file name, and an empty name leaves just the extension.
  const std::pair<QString, QString> cases[] = {
      {"Joe's FTP: MP3/Files", "Joe's FTP MP3Files.qvl"},
      {"", ".qvl"},
      {"a\"*/:<>?\\|b", "ab.qvl"},
      {" ~`!@#$%^&()-_=+.,';{}[]", " ~`!@#$%^&()-_=+.,';{}[].qvl"},
      {QString::fromUtf8("Café Zürich 7"), QString::fromUtf8("Café Zürich 7.qvl")},
      {"tab\there\r\nx", "tabherex.qvl"},
      {"../../etc/passwd", "....etcpasswd.qvl"},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(TMainForm::ShortcutFileName(name), expected) << name.toStdString();
}

TEST_F(ShortcutTest, CreateShortcutWritesTheSelectedRowInFourLines) {
  // The first row's name has spaces and therefore stands in quotes, which are not part of the name
  // that is selected and saved.
  auto tracker =
      FakeTracker("\"Joe's FTP: MP3/Files\" 10.0.0.7:2121 anon 64 \"x\"\r\n" + ServerRow("other"));
  Start();
  form->FetchServerList("127.0.0.1", tracker->Port());
  SelectServer("Joe's FTP: MP3/Files");

  FileDialogSeen seen;
  // The path is given without an extension; the file is later read as "joe.qvl", so the save has
  // to add it.
  ModalAnswers answers(Guarded({ChooseFile(QString::fromStdString(dir.File("joe")), &seen)}));
  // The command blocks while its dialog is open, so the answers are installed before it is
  // triggered.
  form->TriggerShortcut(form->MenuAction("&Create Shortcut...")); // Ctrl+S
  ASSERT_EQ(answers.Answered(), 1);

  EXPECT_EQ(seen.Title, "Save As");
  EXPECT_EQ(seen.Proposed, "Joe's FTP MP3Files.qvl");
  EXPECT_FALSE(seen.WindowEnabled) << "the window is disabled while the command runs";
  EXPECT_TRUE(form->isEnabled());
  EXPECT_EQ(ReadWholeFile(dir.File("joe.qvl")),
            "[Shortcut]\r\nName=Joe's FTP: MP3/Files\r\nAddress=10.0.0.7:2121\r\nTrackerAddress=" +
                TrackerOf(*tracker).toStdString() + "\r\n");
  EXPECT_EQ(form->windowTitle(), "Quillfen Client");
  EXPECT_TRUE(RecentBlock().isEmpty()) << "a written shortcut is not kept as a recent file";
}

TEST_F(ShortcutTest, WritingIntoAnExistingFileReplacesTheKeysWhereTheyStand) {
  auto tracker = FakeTracker(ServerRow("srv"));
  Start();
  form->FetchServerList("127.0.0.1", tracker->Port());
  SelectServer("srv");
  const std::string path = dir.File("old.qvl");
  // The existing file has a Name key in a foreign section, other letter case, an unknown key and
  // no Address, each of which the save must handle.
  WriteWholeFile(path, "[Other]\r\nName=keep\r\n[SHORTCUT]\r\ntrackeraddress=old\r\nNote=mine\r\n"
                       "NAME=old\r\n");

  form->Doc->SaveToFile(QString::fromStdString(path));
  // Section and keys are found regardless of case and keep their spelling and place: "NAME=old"
  // becomes "NAME=srv". Only the absent Address is added, at the end of the section, while [Other]
  // and Note stay as they were.
  EXPECT_EQ(
      ReadWholeFile(path),
      "[Other]\r\nName=keep\r\n[SHORTCUT]\r\ntrackeraddress=" + TrackerOf(*tracker).toStdString() +
          "\r\nNote=mine\r\nNAME=srv\r\nAddress=" + Server_().toStdString() + "\r\n");
}

TEST_F(ShortcutTest, NothingIsWrittenWithoutATrackerList) {
  Start();
  // The row is put in by hand, so there is a selection but no tracker it came from. The tree takes
  // ownership of the item.
  form->TrackerView->addTopLevelItem(new QTreeWidgetItem(QStringList{"srv", Server_()}));
  SelectServer("srv");
  const QString path = QString::fromStdString(dir.File("none.qvl"));
  EXPECT_TRUE(form->Doc->SaveToFile(path)) << "the save counts as done";
  EXPECT_FALSE(QFile::exists(path));
}

TEST_F(ShortcutTest, OpenShortcutWithTheCurrentTrackerFetchesNothing) {
  auto tracker = FakeTracker(ServerRow("srv"));
  Start();
  form->FetchServerList("127.0.0.1", tracker->Port());
  const QString path = WriteShortcut("srv.qvl", "srv", Server_(), TrackerOf(*tracker));

  FileDialogSeen seen;
  // The answers are used in the order the windows appear: the file dialog first, then the login.
  ModalAnswers answers(Guarded({ChooseFile(path, &seen), LoginAnonymously("me@example.org")}));
  form->TriggerShortcut(form->MenuAction("&Open Shortcut...")); // Ctrl+O
  ASSERT_EQ(answers.Answered(), 2);

  EXPECT_EQ(seen.Title, "Open");
  // The single connection is the explicit fetch above; the stored tracker equals the current one,
  // so opening reuses the list.
  EXPECT_EQ(tracker->Accepted(), 1);
  ExpectConnectedThroughTheShortcut();
  EXPECT_EQ(form->FTPClient().Login.User, "anonymous");
  EXPECT_TRUE(RecentBlock().isEmpty()) << "an opened shortcut is not kept as a recent file";
}

TEST_F(ShortcutTest, AnotherTrackerIsFetchedBeforeTheLookup) {
  auto current = FakeTracker("elsewhere 10.0.0.1 anon 1 x\r\n");
  auto stored = FakeTracker(ServerRow("srv"));
  Start();
  // Makes the first tracker current, so that the shortcut's tracker differs from it and has to be
  // fetched.
  form->FetchServerList("127.0.0.1", current->Port());
  const QString path = WriteShortcut("srv.qvl", "srv", Server_(), TrackerOf(*stored));

  ModalAnswers answers(Guarded({LoginAnonymously("me@example.org")}));
  form->Doc->OpenFile(path);
  ASSERT_EQ(answers.Answered(), 1);

  EXPECT_EQ(current->Accepted(), 1);
  EXPECT_EQ(stored->Accepted(), 1);
  EXPECT_EQ(form->TrackerAddress(), TrackerOf(*stored));
  // A count of one shows that the new list replaced the old one; had it been appended, the row
  // "elsewhere" would still be there.
  ASSERT_EQ(form->TrackerView->topLevelItemCount(), 1);
  EXPECT_EQ(form->TrackerView->topLevelItem(0)->text(0), "srv");
  ExpectConnectedThroughTheShortcut();
}

TEST_F(ShortcutTest, ChangedServerAddressIsFollowedThroughTheTracker) {
  auto tracker = FakeTracker(ServerRow("Srv") + ServerRow("srv"));
  Start();
  form->FetchServerList("127.0.0.1", tracker->Port());
  // Nothing listens on this port, so a connection can only succeed if the address comes from the
  // tracker's row instead of the file.
  const QString stale = QString("127.0.0.1:%1").arg(UnusedPort());
  const QString path = WriteShortcut("srv.qvl", "srv", stale, TrackerOf(*tracker));
  const std::string before = ReadWholeFile(path.toStdString());

  ModalAnswers answers(Guarded({LoginAnonymously("me@example.org")}));
  form->Doc->OpenFile(path);
  ASSERT_EQ(answers.Answered(), 1);

  EXPECT_EQ(tracker->Accepted(), 1);
  ExpectConnectedThroughTheShortcut();
  EXPECT_EQ(ReadWholeFile(path.toStdString()), before) << "the file itself is not updated";
}

TEST_F(ShortcutTest, ServerErrorsAreShownInTheirOwnBox) {
  // The name is matched with its letter case, so the stale stored address is used.
  auto tracker = FakeTracker(ServerRow("srv"));
  Start();
  form->FetchServerList("127.0.0.1", tracker->Port());
  const int port = UnusedPort();
  const QString path =
      WriteShortcut("srv.qvl", "SRV", QString("127.0.0.1:%1").arg(port), TrackerOf(*tracker));

  BoxSeen box;
  ModalAnswers answers(Guarded({LoginAnonymously("me@example.org"), RecordMessageBox(box)}));
  // The result tells whether the file was handled, not whether the server was reached, so it is
  // true although the connection fails.
  EXPECT_TRUE(form->Doc->OpenFile(path));
  EXPECT_EQ(answers.Answered(), 2) << "no further box: the read counts as done";

  EXPECT_EQ(box.Caption, "Error");
  // The port in the message is the stored one, which shows that the row "srv" was not taken for
  // "SRV".
  EXPECT_EQ(box.Text, QString("Could not connect to FTP server\n127.0.0.1:%1").arg(port));
  EXPECT_FALSE(form->FTPClient().Connected());
  EXPECT_TRUE(form->isEnabled());
  EXPECT_EQ(form->windowTitle(), "Quillfen Client");
}

TEST_F(ShortcutTest, BareHostTrackerIsFetchedOnPort6000EveryTime) {
  std::unique_ptr<LoopbackPeer> tracker;
  // The default port is fixed, so this tracker cannot use a free port like the others; when it
  // cannot be set up, the test is skipped instead of failing.
  try {
    tracker = FakeTracker(ServerRow("srv"), 6000);
  } catch (const std::exception&) {
    GTEST_SKIP() << "port 6000 is taken on this machine";
  }
  Start();
  // Never equal to the fetched "127.0.0.1:6000", so each opening fetches again.
  // The port is all that follows the first ":"; a number beyond the port
  // range is no port either.
  const QString trackers[] = {"127.0.0.1",
                              "127.0.0.1",
                              "127.0.0.1:",
                              "127.0.0.1:x",
                              QString("127.0.0.1:%1:x").arg(UnusedPort()),
                              "127.0.0.1:70000"};
  int time = 0;
  for (const QString& stored : trackers) {
    SCOPED_TRACE(stored.toStdString());
    const QString path = WriteShortcut("srv.qvl", "srv", "", stored);
    // Cancelling keeps each pass free of a connection, so the next opening starts from the same
    // state.
    ModalAnswers answers(Guarded({CancelLogin()}));
    form->Doc->OpenFile(path);
    ASSERT_EQ(answers.Answered(), 1) << "the address comes from the tracker's row";
    // The counter rises with each pass, so exactly one new tracker connection is expected per
    // opening, six in the end.
    EXPECT_EQ(tracker->Accepted(), ++time);
    EXPECT_EQ(form->TrackerAddress(), "127.0.0.1:6000");
  }
  EXPECT_FALSE(form->FTPClient().Connected()) << "a cancelled login does nothing";
}

TEST_F(ShortcutTest, AnAddressWithoutHostGivesTheInvalidAddressBox) {
  const QString unreachable = QString("127.0.0.1:%1").arg(UnusedPort());
  struct Case {
    const char* Label;
    std::string Content; // empty: no file at all
  };
  // In each case no host is left to connect to: the address has only a port, stands in another
  // section or cannot be read at all. In the last one the tracker fails as well, yet the address
  // box must be the only window.
  const Case cases[] = {
      {"port only", "[Shortcut]\r\nName=srv\r\nAddress=:2121\r\nTrackerAddress=\r\n"},
      {"no Shortcut section", "[Other]\r\nAddress=127.0.0.1\r\n"},
      {"missing file", ""},
      {"unreachable tracker, said nothing about",
       "[Shortcut]\r\nName=srv\r\nAddress=:21\r\nTrackerAddress=" + unreachable.toStdString() +
           "\r\n"},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    const std::string path = dir.File("case.qvl");
    // Each case uses the same path, so the previous file is removed; otherwise the case without a
    // file would read the one before it.
    std::remove(path.c_str());
    if (!c.Content.empty())
      WriteWholeFile(path, c.Content);

    BoxSeen box;
    ModalAnswers answers(Guarded({RecordMessageBox(box)}));
    // True even for a file that does not exist, since the box has already told the user.
    EXPECT_TRUE(form->Doc->OpenFile(QString::fromStdString(path)));
    EXPECT_EQ(answers.Answered(), 1);
    EXPECT_EQ(box.Caption, "Error");
    EXPECT_EQ(box.Text, "Could not connect to server, address invalid");
    EXPECT_TRUE(form->isEnabled());
  }
}

// A file far larger than a shortcut (one picked through "All Files") is
// refused before it is read; one of exactly the limit is still read.
TEST_F(ShortcutTest, FileLargerThanOneMebibyteIsRefusedUnread) {
  const std::string head = "[Shortcut]\r\nName=srv\r\nAddress=:2121\r\n";
  struct Case {
    const char* Label;
    std::size_t Size;
    QString Caption;
    QString Text; // "%1" is the path
  };
  // Both files hold the same keys, so the box shows which way was taken: the address error means
  // the content was read, the warning means it was refused.
  const Case cases[] = {
      {"1 MiB", 1 << 20, "Error", "Could not connect to server, address invalid"},
      {"1 MiB and a byte", (1 << 20) + 1, "Warning", "Cannot read '%1'"},
  };
  Start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    const std::string path = dir.File("large.qvl");
    // The padding is one comment line, so the keys before it still count. The 3 stands for ";" and
    // the line end: with a head of 37 bytes, 1048576 - 37 - 3 = 1048536 times "x" gives exactly 1
    // MiB.
    WriteWholeFile(path, head + ";" + std::string(c.Size - head.size() - 3, 'x') + "\r\n");
    // Guards the arithmetic above, since one byte more or less would test the wrong side of the
    // limit.
    ASSERT_EQ(std::filesystem::file_size(path), c.Size);

    BoxSeen box;
    ModalAnswers answers(Guarded({RecordMessageBox(box)}));
    EXPECT_TRUE(form->Doc->OpenFile(QString::fromStdString(path)));
    EXPECT_EQ(answers.Answered(), 1);
    EXPECT_EQ(box.Caption.toStdString(), c.Caption.toStdString());
    EXPECT_EQ(box.Text.toStdString(),
              QString(c.Text).replace("%1", QString::fromStdString(path)).toStdString());
  }
}

TEST_F(ShortcutTest, UnreachableTrackerLeavesTheStoredAddress) {
  Start();
  const QString path =
      WriteShortcut("srv.qvl", "srv", Server_(), QString("127.0.0.1:%1").arg(UnusedPort()));
  ModalAnswers answers(Guarded({LoginAnonymously("me@example.org")}));
  form->Doc->OpenFile(path);
  ASSERT_EQ(answers.Answered(), 1) << "only the login dialog: no message about the tracker";
  // A failed fetch does not make its tracker the current one, so the address stays empty as it was
  // after Start.
  EXPECT_TRUE(form->TrackerAddress().isEmpty());
  ExpectConnectedThroughTheShortcut();
}

TEST_F(ShortcutTest, CommandLineShortcutOpensInsteadOfTheConfiguredTracker) {
  auto configured = FakeTracker(ServerRow("srv"));
  // The empty tracker keeps the shortcut from causing a fetch of its own, so connections to the
  // configured tracker could only come from start-up.
  const QString path = WriteShortcut("srv.qvl", "srv", Server_(), "");

  ModalAnswers answers(Guarded({LoginAnonymously("me@example.org")}));
  // "-x" is passed over as an option and the first other argument is opened. "second.qvl" is
  // ignored; opening it too would bring up a further window and fail the count.
  Start({"-x", path, "second.qvl"}, TrackerOf(*configured));
  ASSERT_EQ(answers.Answered(), 1);
  EXPECT_EQ(configured->Accepted(), 0);
  ExpectConnectedThroughTheShortcut();
}

TEST_F(ShortcutTest, OptionsAloneLeaveTheStartUpFetch) {
  auto configured = FakeTracker(ServerRow("srv"));
  // With no argument left that could be a file, start-up goes on to the configured tracker as if
  // there were no arguments.
  Start({"-x", "--y"}, TrackerOf(*configured));
  EXPECT_EQ(configured->Accepted(), 1);
  EXPECT_EQ(form->TrackerAddress(), TrackerOf(*configured));
  EXPECT_FALSE(form->FTPClient().Connected());
}

TEST_F(ShortcutTest, RecentFileEntryAfterExitOpensTheShortcut) {
  const QString path = WriteShortcut("srv.qvl", "srv", Server_(), "");
  // Stored in the encoding of file names on disk, not as display text.
  settings.WriteString("MRU Files", "File1", QFile::encodeName(path).toStdString());
  // This file is never created, so its entry must not show up in the menu.
  settings.WriteString("MRU Files", "File2", dir.File("deleted.qvl"));
  Start();
  ASSERT_EQ(RecentBlock(), QStringList({"-", "&1  srv.qvl"}));

  ModalAnswers answers(Guarded({LoginAnonymously("me@example.org")}));
  form->MenuAction("&1  srv.qvl")->trigger();
  ASSERT_EQ(answers.Answered(), 1);
  ExpectConnectedThroughTheShortcut();
  EXPECT_EQ(RecentBlock(), QStringList({"-", "&1  srv.qvl"}));
  // The entry for the absent file is gone from the settings too, not just hidden in the menu.
  EXPECT_EQ(settings.ReadSection("MRU Files"), std::vector<std::string>{"File1"});
}

TEST_F(ShortcutTest, WindowRegistersTheShortcutTypeAtEveryStart) {
  // Set before the window is made, so that the registration lands in the test's own directory and
  // not in the user's.
  ScopedEnv dataHome("XDG_DATA_HOME", dir.File("data"));
  const std::string base = AssociationFileBase("Quillfen.Shortcut.2");
  const std::string desktop = dir.File("data/applications/" + base + ".desktop");
  for (int start = 0; start < 2; ++start) {
    // Removing the file before each pass makes the second one prove that it is written again, not
    // left over from the first.
    std::remove(desktop.c_str());
    // Construction alone is enough here, which shows that the registration does not wait for
    // FormCreate.
    Create();
    EXPECT_NE(ReadWholeFile(desktop).find("Name=Quillfen Client"), std::string::npos);
    EXPECT_NE(ReadWholeFile(dir.File("data/mime/packages/" + base + ".xml")).find("*.qvl"),
              std::string::npos);
  }
}

// --- Placement through the window's own close and start ---

enum class Closed { Normal, Maximised, Minimised };

// Only the parameter interface is added, because ShortcutTest already brings in the test base
// class and TestWithParam would add it a second time.
class PlacementTest : public ShortcutTest, public ::testing::WithParamInterface<Closed> {};

TEST_P(PlacementTest, ClosingAndStartingAgainGivesBackThePlacement) {
  const QRect stored(120, 90, 500, 380);
  Start();
  form->setGeometry(stored);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), 2000));
  if (GetParam() == Closed::Maximised) {
    form->showMaximized();
    // The state flag can change before the window system has resized the window, so the wait also
    // asks for a changed geometry.
    ASSERT_TRUE(WaitFor([&] { return form->isMaximized() && form->geometry() != stored; }, 2000));
  } else if (GetParam() == Closed::Minimised) {
    form->showMinimized();
    ASSERT_TRUE(WaitFor([&] { return form->isMinimized(); }, 2000));
  }
  form->close();
  // Only a maximised window is stored as 1. A minimised one is stored as 0, so that it does not
  // start minimised. The default -1 would reveal a value that was never written.
  EXPECT_EQ(settings.ReadInteger("Window", "State", -1), GetParam() == Closed::Maximised ? 1 : 0);
  // The rectangle is the normal one in all three cases, not the maximised or minimised geometry at
  // the moment of closing.
  EXPECT_EQ(QRect(settings.ReadInteger("Window", "Left", -1),
                  settings.ReadInteger("Window", "Top", -1),
                  settings.ReadInteger("Window", "Width", -1),
                  settings.ReadInteger("Window", "Height", -1)),
            stored);

  // The old window is destroyed before the new one is built, so the placement can only come from
  // the settings.
  form.reset();
  Start();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), 2000));
  EXPECT_FALSE(form->isMinimized());
  EXPECT_EQ(form->isMaximized(), GetParam() == Closed::Maximised);
  // The stored rectangle of a maximised window becomes visible only after it is restored, so that
  // step comes before the comparison.
  if (form->isMaximized())
    form->showNormal();
  // Geometry changes arrive through the event loop, so the value is waited for instead of being
  // read once.
  EXPECT_TRUE(WaitFor([&] { return form->geometry() == stored; }, 2000))
      << "restored to the stored rectangle";
}

// Gives each case a readable suffix in the test name in place of its index.
std::string ClosedName(const ::testing::TestParamInfo<Closed>& info) {
  static const char* const names[] = {"Normal", "Maximised", "Minimised"};
  return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(States, PlacementTest,
                         ::testing::Values(Closed::Normal, Closed::Maximised, Closed::Minimised),
                         ClosedName);

} // namespace
