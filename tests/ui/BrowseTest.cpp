/*
 * Drives the main window through connecting, listing, sorting, refreshing and proposing downloads,
 * and checks the rows, caption, status text and menu states that result. Most tests talk to the
 * real server of BrowseFixture; those on ScriptedBrowseTest use a fake one that can refuse, fail
 * or hang up on demand. Dialogs open inside the call under test, so their answers have to be set
 * up before it. The server and its folder tree live for the whole suite, while the window and
 * settings are new for each test, so a change to the tree must be undone.
 */
#include "BrowseFixture.h"
#include "FakeFtpServer.h"

#include "ui/Server.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QPushButton>

#include <chrono>
#include <random>
#include <set>
#include <thread>

namespace {

using BrowseTest = BrowseFixture;

// The root as a new connection shows it. Tests also compare with it to show that a key press has
// left the folder unchanged.
const QStringList RootNames = {"pub", "zdir", "a.txt", "b.txt", "C.txt"};

// Reads column 1. A missing row gives a text of its own, so a comparison fails readably instead of
// asking for a cell at a negative row.
QString SizeText(const TMainForm& form, const QString& name) {
  int row = FileRow(form, name);
  return row < 0 ? QString("(no row)") : FileCell(form, row, 1);
}

TEST_F(BrowseTest, AnonymousLoginUsesTheEMailAddressAndListsTheFirstDirectory) {
  ConnectAnonymously("me@example.org");
  EXPECT_EQ(form->FTPClient().Login.User, "anonymous");
  EXPECT_EQ(form->FTPClient().Login.Password, "me@example.org");
  EXPECT_EQ(form->EMail(), "me@example.org") << "the dialog's address is kept";
  EXPECT_EQ(form->windowTitle(), Title(Connected()));
  EXPECT_EQ(Names(), RootNames) << "directories first, names without letter case";
  // Three spaces fill the place that " kb" takes in larger sizes.
  EXPECT_EQ(SizeText(*form, "a.txt"), "10   ");
  // 3000 / 1024 is 2.93, so the size is cut down to whole kilobytes and not rounded to 3.
  EXPECT_EQ(SizeText(*form, "b.txt"), "2 kb");
  // The listing (MLSD on this server) gives the time, and the column shows it whole.
  const QString modified = FileCell(*form, FileRow(*form, "a.txt"), ModifiedColumn);
  EXPECT_EQ(modified.size(), 16) << modified.toStdString();
  // The column must be wider than the text itself, or the view would shorten it.
  EXPECT_GT(form->FilesList->header()->sectionSize(ModifiedColumn),
            form->FilesList->fontMetrics().horizontalAdvance(modified));
  EXPECT_TRUE(form->isEnabled());
  EXPECT_TRUE(form->StatusText().isEmpty());
  EXPECT_TRUE(form->AcceptsFileDrops());
  EXPECT_TRUE(form->acceptDrops());
  EXPECT_EQ(form->focusWidget(), form->FilesList);
}

// An empty address is sent as it is: the user is still anonymous, and no other text takes the
// password's place.
TEST_F(BrowseTest, AnonymousLoginWithAnEmptyAddressSendsAnEmptyPassword) {
  ConnectAnonymously("");
  EXPECT_EQ(form->FTPClient().Login.User, "anonymous");
  EXPECT_EQ(form->FTPClient().Login.Password, "");
  EXPECT_EQ(Names(), RootNames);
}

// This user's home is a separate folder holding one file, so seeing just private.txt proves that
// the login was not anonymous.
TEST_F(BrowseTest, UserNameAndPasswordLogInToThatUsersDirectory) {
  ModalAnswers answers({LoginAs("alice", "secret")});
  form->LoginAndConnect("127.0.0.1", Port);
  EXPECT_EQ(form->FTPClient().Login.User, "alice");
  EXPECT_EQ(form->FTPClient().Login.Password, "secret");
  EXPECT_EQ(Names(), QStringList({"private.txt"}));
  EXPECT_EQ(form->windowTitle(), Title(Connected()));
}

TEST_F(BrowseTest, CancelledLoginChangesNothing) {
  ModalAnswers answers({[](QWidget* modal) {
    auto* login = qobject_cast<TLoginForm*>(modal);
    // Text is typed before the dialog is rejected, so the empty address below shows that Cancel
    // drops it.
    login->EMailEdit->setText("typed@example.org");
    login->reject();
  }});
  form->LoginAndConnect("127.0.0.1", Port);
  EXPECT_EQ(answers.Answered(), 1);
  EXPECT_FALSE(form->FTPClient().Connected());
  EXPECT_EQ(form->EMail(), "");
  EXPECT_EQ(form->windowTitle(), Title("(not connected)"));
}

TEST_F(BrowseTest, EnterOnATrackerRowConnectsToItsAddress) {
  auto* row = new QTreeWidgetItem(
      QStringList{"Local", QString("127.0.0.1:%1").arg(Port), "anon", "1", "here"});
  form->TrackerView->addTopLevelItem(row);
  form->TrackerView->setCurrentItem(row);
  form->TrackerView->setFocus();
  ModalAnswers answers({LoginAnonymously("me@example.org")});
  QTest::keyClick(form->TrackerView, Qt::Key_Return);
  EXPECT_EQ(form->FTPClient().Login.Port, static_cast<uint32_t>(Port));
  EXPECT_EQ(Names(), RootNames);
}

// The port is missing from the row's address and is filled in before the connect; the box and the
// stored login both show 21.
TEST_F(BrowseTest, AnAddressWithoutPortUsesPort21) {
  auto* row = new QTreeWidgetItem(QStringList{"Plain", "127.0.0.1", "anon", "1", ""});
  form->TrackerView->addTopLevelItem(row);
  form->TrackerView->setCurrentItem(row);
  QString box;
  // The login is asked for before the connection is tried, so its dialog comes first and the error
  // box second.
  ModalAnswers answers({LoginAnonymously(""), RecordBox(box)});
  form->RunHandler([&] { form->TrackerViewDblClick(); });
  EXPECT_EQ(box, "Could not connect to FTP server.\n127.0.0.1:21") << "nothing listens on port 21";
  EXPECT_EQ(form->FTPClient().Login.Port, 21u);
  EXPECT_EQ(form->FTPClient().Login.Host, "127.0.0.1");
}

TEST_F(BrowseTest, UnlistedServerAsksForTheAddressThenTheLogin) {
  // The handler needs no capture, as Port is a static member of the fixture.
  ModalAnswers answers({[](QWidget* modal) {
                          auto* connect = qobject_cast<TConnectForm*>(modal);
                          ASSERT_NE(connect, nullptr);
                          connect->ServerEdit->setText(QString("127.0.0.1:%1").arg(Port));
                          connect->accept();
                        },
                        LoginAnonymously("me@example.org")});
  form->TriggerShortcut(form->MenuAction("Connect to &Unlisted Server..."));
  EXPECT_EQ(answers.Answered(), 2);
  EXPECT_EQ(Names(), RootNames);
}

TEST_F(BrowseTest, EnteringAFolderRunsBusyAndListsIt) {
  ConnectAnonymously();
  Select("pub");
  bool sawBusy = false;
  QTimer probe;
  // The busy state is over when keyClick returns. It can be seen only by a timer that fires while
  // the exchange lets events run.
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (!form->isEnabled() && form->cursor().shape() == Qt::WaitCursor)
      sawBusy = true;
  });
  // An interval of 0 fires on each pass of the event loop, so even a short exchange is caught.
  probe.start(0);
  QTest::keyClick(form->FilesList, Qt::Key_Space);
  probe.stop();
  EXPECT_EQ(Names(), QStringList({"..", "docs", "file.zip"}));
  EXPECT_TRUE(sawBusy) << "the window is disabled with the plain hourglass";
  EXPECT_TRUE(form->isEnabled());
  EXPECT_EQ(form->cursor().shape(), Qt::ArrowCursor);
  EXPECT_TRUE(form->FilesList->hasFocus()) << "the list keeps the focus";

  // A double click on a folder row opens it too.
  ASSERT_TRUE(SelectFile(*form, "docs"));
  emit form->FilesList->doubleClicked(form->FilesList->currentIndex());
  // Polls for up to 3 seconds, so it does not matter whether the folder opens inside the signal or
  // on a later pass of the event loop.
  EXPECT_TRUE(WaitFor(
      [&] {
        return Names() == QStringList({"..", "read me.txt"});
      },
      3000))
      << Names().join(",").toStdString();
  EXPECT_EQ(form->FTPClient().GetCurrentDir(), "/pub/docs");
}

TEST_F(BrowseTest, CtrlSpaceAndSpaceWithoutSelectionDoNothing) {
  ConnectAnonymously();
  form->FilesList->setFocus();
  QTest::keyClick(form->FilesList, Qt::Key_Space);
  EXPECT_EQ(Names(), RootNames);
  Select("pub");
  // The folder is selected this time, so only the Ctrl key keeps it from being opened.
  QTest::keyClick(form->FilesList, Qt::Key_Space, Qt::ControlModifier);
  EXPECT_EQ(Names(), RootNames);
  EXPECT_EQ(form->FTPClient().GetCurrentDir(), "/");
}

TEST_F(BrowseTest, RefreshShowsWhatChangedOnTheServer) {
  ConnectAnonymously();
  // Created after the first listing, so the row can come only from the refresh.
  std::string added = Root->File("tree/new.txt");
  WriteWholeFile(added, "fresh");
  QStringList statuses;
  QTimer probe;
  bool sawBusy = false;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    // Collects the texts seen on the way, as the status is empty again once the refresh is done.
    if (!form->StatusText().isEmpty())
      statuses << form->StatusText();
    if (!form->isEnabled() && form->cursor().shape() == Qt::WaitCursor)
      sawBusy = true;
  });
  probe.start(0);
  form->TriggerShortcut(form->MenuAction("&Refresh List of Files"));
  probe.stop();
  // The tree is shared by the suite; a file left here would add a row to the root in later tests.
  std::filesystem::remove(added);
  EXPECT_EQ(Names(), QStringList({"pub", "zdir", "a.txt", "b.txt", "C.txt", "new.txt"}));
  EXPECT_TRUE(statuses.contains("Retrieving list of files"));
  EXPECT_TRUE(sawBusy) << "the plain hourglass";
  EXPECT_TRUE(form->isEnabled());
  EXPECT_TRUE(form->StatusText().isEmpty());
}

TEST_F(BrowseTest, SortingBySizeTwiceFlipsDirectoriesAndFiles) {
  ConnectAnonymously();
  form->FilesListColumnClick(1);
  QStringList ascending = Names();
  // The two folders are compared as a set because the test does not fix their order by size.
  EXPECT_EQ(QSet<QString>(ascending.begin(), ascending.begin() + 2),
            QSet<QString>({"pub", "zdir"}));
  // The sizes are 10, 100 and 3000 bytes.
  EXPECT_EQ(ascending.mid(2), QStringList({"a.txt", "C.txt", "b.txt"}));
  form->FilesListColumnClick(1);
  QStringList descending = Names();
  // Descending turns the whole order round, so the files lead and the folders go to the end.
  EXPECT_EQ(descending.mid(0, 3), QStringList({"b.txt", "C.txt", "a.txt"}));
  EXPECT_EQ(QSet<QString>(descending.begin() + 3, descending.end()),
            QSet<QString>({"pub", "zdir"}));
  form->FilesListColumnClick(0);
  EXPECT_EQ(Names(), RootNames) << "a new column starts ascending";
  form->FilesListColumnClick(0);
  // The exact reverse of the ascending order, folders included.
  EXPECT_EQ(Names(), QStringList({"C.txt", "b.txt", "a.txt", "zdir", "pub"}));
}

TEST_F(BrowseTest, DisconnectEmptiesTheListAndRefusesDrops) {
  ConnectAnonymously();
  QAction* disconnect = form->MenuAction("&Disconnect from Server");
  // The menu's opening handler sets the state of its actions, so the helper runs it before reading
  // the state.
  EXPECT_TRUE(EnabledInMenu(disconnect));
  form->TriggerShortcut(disconnect);
  EXPECT_FALSE(form->FTPClient().Connected());
  EXPECT_EQ(FileRowCount(*form), 0);
  EXPECT_EQ(form->windowTitle(), Title("(not connected)"));
  EXPECT_FALSE(form->AcceptsFileDrops());
  EXPECT_FALSE(form->acceptDrops());
  EXPECT_FALSE(EnabledInMenu(disconnect));
  EXPECT_FALSE(EnabledInMenu(form->MenuAction("&Refresh List of Files")));
}

// The entry is opened twice. While the window is disabled no dialog may appear, which leaves the
// one answer for the menu action; that action proposes the listed name in the downloads folder.
TEST_F(BrowseTest, DownloadProposesTheFileInTheDownloadsFolder) {
  ConnectAnonymously();
  Select("b.txt");
  QString title, proposed;
  ModalAnswers answers({[&](QWidget* modal) {
    title = modal->windowTitle();
    if (auto* dialog = qobject_cast<QFileDialog*>(modal))
      proposed = dialog->selectedFiles().value(0);
    qobject_cast<QDialog*>(modal)->reject();
  }});
  form->setEnabled(false); // as during an exchange: nothing may ask the server now
  form->OpenSelectedEntry();
  EXPECT_EQ(answers.Answered(), 0);
  form->setEnabled(true);
  // Disabling the window can take the focus from the list, so the row is selected and focused
  // again.
  Select("b.txt");
  form->TriggerShortcut(form->MenuAction("&Download File"));
  EXPECT_EQ(title, "Download As");
  EXPECT_EQ(proposed, QString::fromStdString(dir.File("Downloads/b.txt")));
  EXPECT_EQ(form->QueueModel->rowCount(), 0) << "Cancel queues nothing";
}

// Names come from the server and must not act as paths. The function is called directly, without a
// connection.
TEST_F(BrowseTest, ProposedLocalNamesNeverLeaveTheDownloadsFolder) {
  QString downloads = QString::fromStdString(dir.File("Downloads"));
  EXPECT_EQ(form->DefaultLocalName("read me.txt"), downloads + "/read me.txt");
  // Each slash becomes an underscore. The dots may stay, since without a separator they are only
  // part of one file name.
  EXPECT_EQ(form->DefaultLocalName("../../.profile"), downloads + "/.._.._.profile");
  // A name of dots alone would mean a folder, so each dot is replaced: two give "__", one gives
  // "_".
  EXPECT_EQ(form->DefaultLocalName(".."), downloads + "/__");
  EXPECT_EQ(form->DefaultLocalName("."), downloads + "/_");
}

// Browsing against the scripted server, for replies a real server does not give.
class ScriptedBrowseTest : public BrowseTest {
protected:
  // Passes the user and password straight to the connect, so no login dialog has to be answered.
  void Connect() { form->ConnectToServer("127.0.0.1", ftp.Port(), "anonymous", "me@example.org"); }
  // Destroyed before the window, which belongs to the base class; TearDown has closed the
  // connection by then.
  FakeFtpServer ftp;
};

TEST_F(ScriptedBrowseTest, DotDotIsADirectoryAndLeadsToTheParent) {
  ftp.AddFile("/pub/file.zip", "zip");
  // This server lists "." and ".." itself. The first must be dropped, and the second must appear
  // once, not beside a row that the window adds.
  ftp.SetListing("/pub", "total 8\r\n"
                         "drwxr-xr-x 2 a a 512 Jan 5 12:00 .\r\n"
                         "drwxr-xr-x 2 a a 512 Jan 5 12:00 ..\r\n"
                         "-rw-r--r-- 1 a a 3 Jan 5 12:00 file.zip\r\n");
  Connect();
  EXPECT_EQ(Names(), QStringList({"pub"}));
  Select("pub");
  form->OpenSelectedEntry();
  ASSERT_EQ(Names(), QStringList({"..", "file.zip"}));
  EXPECT_EQ(form->FileItemAt(0)->Kind, TFileKind::Directory);
  Select("..");
  form->OpenSelectedEntry();
  EXPECT_EQ(Names(), QStringList({"pub"}));
  EXPECT_EQ(form->FTPClient().GetCurrentDir(), "/");
}

// A listed name longer than the local file system takes is proposed cut to
// fit, its extension kept, so the dialog's button can be pressed.
TEST_F(ScriptedBrowseTest, ANameTooLongForTheDiskIsProposedShortened) {
  // 1005 letters and the extension make 1009 characters. The proposal below has 251 + 4 = 255, the
  // usual limit for one file name on Linux.
  const std::string listed = std::string(1005, 'n') + ".txt";
  ftp.SetListing("/", "-rw-r--r-- 1 a a 3 Jan 5 12:00 " + listed + "\r\n");
  Connect();
  Select(QString::fromStdString(listed));
  QString proposed;
  bool buttonEnabled = false;
  ModalAnswers answers({[&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    // These object names belong to Qt's own file dialog; a native one would not have such
    // children.
    proposed = dialog->findChild<QLineEdit*>("fileNameEdit")->text();
    auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
    buttonEnabled = buttons->button(QDialogButtonBox::Save)->isEnabled();
    dialog->reject();
  }});
  form->OpenSelectedEntry();
  EXPECT_EQ(answers.Answered(), 1);
  EXPECT_EQ(proposed.toStdString(), std::string(251, 'n') + ".txt");
  EXPECT_TRUE(buttonEnabled);
}

TEST_F(ScriptedBrowseTest, AFolderThatCannotBeEnteredLeavesTheList) {
  // The folder is listed but does not exist on the server, so entering it brings a 550 reply.
  ftp.SetListing("/", "drwxr-xr-x 2 a a 512 Jan 5 12:00 gone\r\n"
                      "-rw-r--r-- 1 a a 3000000000 Jan 5 12:00 big.iso\r\n");
  Connect();
  // 3000000000 / 1048576 is about 2861.02. The size is above 2147483647, so it would not fit a
  // signed 32-bit number.
  EXPECT_EQ(SizeText(*form, "big.iso"), "2861.0 mb");
  Select("gone");
  // The document's name in the application title stays out of the box's caption.
  SetApplicationTitle("untitled.qvl - Quillfen Client");
  QString box, caption;
  ModalAnswers answers({[&](QWidget* modal) {
    // Read before RecordBox closes the dialog.
    caption = modal->windowTitle();
    RecordBox(box)(modal);
  }});
  form->RunHandler([&] { form->OpenSelectedEntry(); });
  EXPECT_EQ(box, "Could not change directory.\n'gone': 550 gone: No such directory");
  EXPECT_EQ(caption, "Quillfen Client");
  // The old rows stay, because the server's current folder has not changed either.
  EXPECT_EQ(Names(), QStringList({"gone", "big.iso"}));
  EXPECT_TRUE(form->FTPClient().Connected());
  EXPECT_TRUE(form->isEnabled());
}

// A refused password leaves the control connection open. Disconnect and refresh therefore stay
// enabled, while the caption and the file drops follow the completed login.
TEST_F(ScriptedBrowseTest, RefusedLoginKeepsTheConnectionForDisconnect) {
  ftp.SetReply("PASS", {"530 Login incorrect."});
  QString box;
  ModalAnswers answers({RecordBox(box)});
  form->RunHandler([&] { Connect(); });
  EXPECT_EQ(box, QString("Could not login to FTP server.\n127.0.0.1:%1: 530 Login incorrect.")
                     .arg(ftp.Port()));
  EXPECT_TRUE(form->FTPClient().Connected());
  EXPECT_EQ(form->windowTitle(), Title("(not connected)"));
  EXPECT_TRUE(EnabledInMenu(form->MenuAction("&Disconnect from Server")));
  EXPECT_TRUE(EnabledInMenu(form->MenuAction("&Refresh List of Files")));
  EXPECT_FALSE(form->AcceptsFileDrops());
  form->Disconnect();
  EXPECT_FALSE(form->FTPClient().Connected());
}

TEST_F(ScriptedBrowseTest, AListingThatFailsKeepsTheRowsReceived) {
  ftp.SetHandler("LIST", [](FakeFtpSession& session, const std::string&) {
    session.Reply("150 Here it comes");
    auto data = session.ConnectData();
    FakeFtpSession::SendData(*data, "-rw-r--r-- 1 a a 5 Jan 5 12:00 first.txt\r\n");
    // The data connection ends normally, so only the final reply tells the client that the listing
    // failed.
    data->Close();
    session.Reply("451 Local error in processing");
  });
  QString box;
  ModalAnswers answers({RecordBox(box)});
  form->RunHandler([&] { Connect(); });
  EXPECT_EQ(box, "Server failed to finish DTP socket request.\n'/': 451 Local error in processing");
  EXPECT_EQ(Names(), QStringList({"first.txt"}));
  EXPECT_EQ(form->windowTitle(), Title("(not connected)")) << "caption not updated";
  // The failed listing does not cost the connection, though the caption still says otherwise.
  EXPECT_TRUE(form->FTPClient().Connected());
}

TEST_F(ScriptedBrowseTest, AServerThatHangsUpEndsTheBrowsingState) {
  Connect();
  // Set after Connect, so the first listing works and only the refresh is cut off, when it asks
  // for a data connection and gets no reply.
  ftp.SetHandler("EPSV", [](FakeFtpSession& session, const std::string&) { session.Hangup(); });
  QString box;
  ModalAnswers answers({RecordBox(box)});
  form->RunHandler([&] { form->RefreshFileList(); });
  // Only the presence of a box is checked, not its wording.
  EXPECT_FALSE(box.isEmpty());
  EXPECT_FALSE(form->FTPClient().Connected());
  EXPECT_EQ(form->windowTitle(), Title("(not connected)"));
  EXPECT_FALSE(form->AcceptsFileDrops());
}

// A server that ends the idle session: the window shows the not-connected
// state without waiting for a click, with the server's own last reply.
TEST_F(ScriptedBrowseTest, AServerThatHangsUpWhileIdleIsShownAtOnce) {
  ftp.AddFile("/a.txt", "a");
  ftp.SetHandler("LIST", [](FakeFtpSession& session, const std::string& argument) {
    // The normal listing goes out in full first, so the window has something to show before the
    // session ends.
    session.Server().RunDefault(session, "LIST", argument);
    // The pause lets the window finish the listing and become idle; the 421 then arrives with no
    // command waiting for it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    session.Reply("421 Timeout.");
    session.Hangup();
  });
  Connect();
  ASSERT_EQ(Names(), QStringList({"a.txt"}));
  QString box;
  ModalAnswers answers({RecordBox(box)});
  // Only lets events run, with no click or command, so the window has to notice the closed
  // connection by itself.
  EXPECT_TRUE(WaitFor([&] { return answers.Answered() == 1; }, 3000));
  EXPECT_EQ(box, "421 Timeout.");
  EXPECT_FALSE(form->FTPClient().Connected());
  EXPECT_EQ(form->windowTitle(), Title("(not connected)"));
  EXPECT_TRUE(Names().isEmpty());
  EXPECT_FALSE(form->AcceptsFileDrops());
}

// Rows that arrive over several fills of the view end up in the order of the
// comparison, none lost and none doubled, in both sort states.
TEST_F(ScriptedBrowseTest, RowsArrivingOverManyFillsStaySorted) {
  // The fixed seed gives the same rows in each run, so a failure can be repeated.
  std::mt19937 random(7);
  std::vector<std::string> lines;
  // Five letters and 1000 numbers allow 5000 names, so 600 draws can repeat one. A plain set would
  // hide a lost or doubled row.
  std::multiset<std::string> expected;
  for (int i = 0; i < 600; ++i) {
    bool directory = random() % 4 == 0;
    std::string name = std::string(1, "aBcDe"[random() % 5]) + std::to_string(random() % 1000);
    uint64_t size = random() % 5000;
    // A line looks like "-rw-r--r-- 1 a a 4321 Jan 5 12:00 B17", with "d" in front for about every
    // fourth row.
    lines.push_back(std::string(directory ? "d" : "-") + "rw-r--r-- 1 a a " + std::to_string(size) +
                    " Jan 5 12:00 " + name + "\r\n");
    expected.insert(name);
  }
  // The handler keeps its own copy of the lines and serves them for both the first listing and the
  // refresh.
  ftp.SetHandler("LIST", [lines](FakeFtpSession& session, const std::string&) {
    session.Reply("150 Here it comes");
    auto data = session.ConnectData();
    for (std::size_t i = 0; i < lines.size(); ++i) {
      FakeFtpSession::SendData(*data, lines[i]);
      // True at 99, 199 and so on to 599, so the rows come in six bursts of 100.
      if (i % 100 == 99) // a pause longer than the fill interval
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
    }
    data->Close();
    session.Reply("226 Done");
  });
  // Equal multisets show that no row is lost or doubled; comparing neighbours then shows the
  // order. Equal rows may stand in either order, so a result of 0 passes.
  auto checkSorted = [&](const char* state) {
    std::multiset<std::string> shown;
    for (const QString& n : Names())
      shown.insert(n.toStdString());
    EXPECT_EQ(shown, expected) << state;
    for (int i = 1; i < FileRowCount(*form); ++i)
      ASSERT_LE(form->FilesListCompare(*form->FileItemAt(i - 1), *form->FileItemAt(i)), 0)
          << state << " at row " << i;
  };
  Connect();
  checkSorted("by name");
  // The first click sorts by size ascending, the second turns it to descending. The refresh then
  // fills the list from the start in that order.
  form->FilesListColumnClick(1);
  form->FilesListColumnClick(1);
  form->RefreshFileList();
  checkSorted("by size, descending, filled again");
}

} // namespace
