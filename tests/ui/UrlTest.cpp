/*
 * Copies and opens FTP URLs through the main window and reads the outcome off the clipboard, the
 * file list, the client's login, the captions and the queue. UrlTest talks to the server the base
 * fixture offers at Port; ScriptedUrlTest adds a FakeFtpServer whose command log also tells how a
 * folder was reached. Dialogs are modal, so a test prepares their answers in a ModalAnswers before
 * the step that may open one. OpenURL is expected to have listed the folder by the time it
 * returns, so the checks follow it without waiting.
 */
#include "BrowseFixture.h"
#include "FakeFtpServer.h"

#include <QClipboard>
#include <QFileDialog>

#include <algorithm>

namespace {

class UrlTest : public BrowseFixture {
protected:
  QString Url(const QString& path) const {
    return QString("ftp://127.0.0.1:%1%2").arg(Port).arg(path);
  }

  // The clipboard is first filled with a marker, so a copy that was refused reads back as
  // "unchanged" and not as the URL of an earlier call.
  QString CopyUrl() {
    QApplication::clipboard()->setText("unchanged");
    form->TriggerShortcut(form->MenuAction("&Copy URL to Clipboard"));
    return QApplication::clipboard()->text();
  }

  void Enter(const QString& name) {
    Select(name);
    form->OpenSelectedEntry();
  }

  // The row has to be current and the tracker view focused, because the copy command serves both
  // lists and these tests expect the tracker's address from it. The view owns the row once it is
  // added.
  void AddTrackerRow(const QString& address) {
    auto* row = new QTreeWidgetItem(QStringList{"Server", address, "anon", "1", ""});
    form->TrackerView->addTopLevelItem(row);
    form->TrackerView->setCurrentItem(row);
    form->TrackerView->setFocus();
  }

  // Status texts and captions shown while `operation` runs.
  QStringList Shown(const std::function<void()>& operation) {
    // Declared before the probe whose slot writes to it, so it outlives the timer.
    QStringList shown;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
      if (!form->StatusText().isEmpty() && !shown.contains(form->StatusText()))
        shown << form->StatusText();
    });
    // Captions come by signal and are appended each time, repeats included, while a status text is
    // sampled and kept once.
    auto title = QObject::connect(form.get(), &QWidget::windowTitleChanged,
                                  [&](const QString& text) { shown << text; });
    // A timer of 0 ms fires on each pass of the event loop, so a status text is seen only if the
    // operation processes events while it stands.
    probe.start(0);
    operation();
    // The window outlives this call and the slot refers to the local list, so the connection must
    // end here; the probe's ends with the probe.
    QObject::disconnect(title);
    return shown;
  }
};

TEST_F(UrlTest, CopiesTheUrlOfAFileInASubFolderAndInTheRoot) {
  ConnectAnonymously();
  Enter("pub");
  Enter("docs");
  Select("read me.txt");
  EXPECT_EQ(CopyUrl(), Url("/pub/docs/read me.txt"));

  // Back to the root by way of the client, which leaves the view alone, hence the refresh before
  // selecting there.
  form->FTPClient().ChangeDir("/");
  form->RefreshFileList();
  Select("a.txt");
  EXPECT_EQ(CopyUrl(), Url("/a.txt"));
}

TEST_F(UrlTest, ADirectoryRowOrAClosedConnectionCopiesNothing) {
  ConnectAnonymously();
  Select("pub");
  EXPECT_EQ(CopyUrl(), "unchanged");
  Select("a.txt");
  // Closed underneath the window, so the row of a.txt is still there to be copied from; the focus
  // makes the file list the source.
  form->FTPClient().Close();
  form->FilesList->setFocus();
  EXPECT_EQ(CopyUrl(), "unchanged");
  form->Copy1Click(); // even past the menu's enabling rule
  EXPECT_EQ(QApplication::clipboard()->text(), "unchanged");
}

TEST_F(UrlTest, ATrackerRowCopiesItsAddressWithOrWithoutPort) {
  AddTrackerRow("10.0.0.7:2121");
  EXPECT_EQ(CopyUrl(), "ftp://10.0.0.7:2121");
  AddTrackerRow("10.0.0.7");
  EXPECT_EQ(CopyUrl(), "ftp://10.0.0.7");
  // The key itself, not the list view's own copy of the focused cell.
  QApplication::clipboard()->setText("unchanged");
  QTest::keyClick(form->TrackerView, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "ftp://10.0.0.7");
}

TEST_F(UrlTest, PastingADirectoryUrlListsItAnonymously) {
  QApplication::clipboard()->setText(Url("/pub/"));
  // No answers are prepared, as a directory URL should raise no dialog.
  ModalAnswers answers({});
  form->TriggerShortcut(form->MenuAction("Paste URL from Cli&pboard"));
  EXPECT_EQ(Names(), QStringList({"..", "docs", "file.zip"}));
  EXPECT_EQ(form->FTPClient().Login.User, "anonymous");
  EXPECT_EQ(form->FTPClient().Login.Password, "");
  EXPECT_EQ(form->FTPClient().GetCurrentDir(), "/pub");
  EXPECT_EQ(form->windowTitle(), Title(Connected()));
  EXPECT_EQ(form->QueueModel->rowCount(), 0) << "nothing named, nothing queued";
  EXPECT_FALSE(form->AcceptsFileDrops()) << "only a connect from the menus accepts drops";
  EXPECT_EQ(form->focusWidget(), form->FilesList);
  EXPECT_TRUE(form->isEnabled());
}

TEST_F(UrlTest, PastingAFileUrlOffersItForDownload) {
  QApplication::clipboard()->setText(Url("/pub/file.zip"));
  QString title, proposed;
  // Starts as false, so the check below also fails if no dialog came up at all.
  bool enabledMeanwhile = false;
  ModalAnswers answers({[&](QWidget* modal) {
    title = modal->windowTitle();
    if (auto* dialog = qobject_cast<QFileDialog*>(modal))
      proposed = dialog->selectedFiles().value(0);
    enabledMeanwhile = form->isEnabled();
    // Rejecting ends the modal loop that the paste is waiting in; the queue must then stay empty.
    qobject_cast<QDialog*>(modal)->reject();
  }});
  form->TriggerShortcut(form->MenuAction("Paste URL from Cli&pboard"));
  EXPECT_EQ(Names(), QStringList({"..", "docs", "file.zip"})) << "the folder reached is listed";
  EXPECT_EQ(title, "Download As");
  EXPECT_EQ(proposed, QString::fromStdString(dir.File("Downloads/file.zip")));
  EXPECT_TRUE(enabledMeanwhile) << "the dialog is offered once the exchange is over";
  EXPECT_EQ(form->QueueModel->rowCount(), 0);
}

TEST_F(UrlTest, UpperCaseSchemeWorksThroughOpenUrlButNotThePasteItem) {
  // The menu item's rule wants the scheme in lower case, whereas OpenURL takes it in either case.
  // Both halves are pinned here, so loosening one shows up.
  QApplication::clipboard()->setText(QString("FTP://127.0.0.1:%1/").arg(Port));
  EXPECT_FALSE(EnabledInMenu(form->MenuAction("Paste URL from Cli&pboard")));
  form->OpenURL(QApplication::clipboard()->text());
  EXPECT_EQ(Names(), QStringList({"pub", "zdir", "a.txt", "b.txt", "C.txt"}));
}

TEST_F(UrlTest, BlanksAndQuotesAroundTheUrlAreDropped) {
  // The path has no closing slash either, yet /pub is entered as a folder and not offered as a
  // file.
  form->OpenURL(" \t\"" + Url("/pub") + "\"");
  EXPECT_EQ(Names(), QStringList({"..", "docs", "file.zip"}));
}

TEST_F(UrlTest, APastedUrlWithBlanksAndALineEndAroundItIsTaken) {
  QApplication::clipboard()->setText("  " + Url("/pub/") + " \r\n");
  ASSERT_TRUE(EnabledInMenu(form->MenuAction("Paste URL from Cli&pboard")));
  form->TriggerShortcut(form->MenuAction("Paste URL from Cli&pboard"));
  EXPECT_EQ(Names(), QStringList({"..", "docs", "file.zip"}));
  EXPECT_EQ(form->FTPClient().GetCurrentDir(), "/pub");
}

TEST_F(UrlTest, APortThatIsNotANumberMeansPort21) {
  QString box;
  ModalAnswers answers({RecordBox(box)});
  // "abc" yields no number, so the default port is tried; the box and Login.Port must both name
  // 21. The test needs a machine without an FTP server on that port.
  form->RunHandler([&] { form->OpenURL("ftp://127.0.0.1:abc/"); });
  EXPECT_EQ(form->FTPClient().Login.Port, 21u);
  EXPECT_EQ(box, "Could not connect to FTP server.\n127.0.0.1:21") << "nothing listens on port 21";
  EXPECT_TRUE(form->isEnabled());
  EXPECT_EQ(form->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(UrlTest, ANamedUserConnectionIsReplacedByAnAnonymousOne) {
  ModalAnswers answers({LoginAs("alice", "secret")});
  form->LoginAndConnect("127.0.0.1", Port);
  ASSERT_EQ(Names(), QStringList({"private.txt"}));
  // Host and port are those of the connection already open; only the user differs, and that alone
  // must force a new login.
  QStringList shown = Shown([&] { form->OpenURL(Url("/")); });
  EXPECT_TRUE(shown.contains("Connecting to server"));
  EXPECT_TRUE(shown.contains(Title("(not connected)"))) << "the old connection was closed";
  EXPECT_EQ(form->FTPClient().Login.User, "anonymous");
  EXPECT_EQ(Names(), QStringList({"pub", "zdir", "a.txt", "b.txt", "C.txt"}));
}

TEST_F(UrlTest, AUrlOpenedWhileTheWindowIsBusyWaitsForIt) {
  form->setEnabled(false);
  // The timer can fire only if OpenURL runs the event loop while it waits. If it returned at once,
  // the list would be compared before anything was fetched.
  QTimer::singleShot(200, form.get(), [&] { form->setEnabled(true); });
  form->OpenURL(Url("/pub/"));
  EXPECT_EQ(Names(), QStringList({"..", "docs", "file.zip"}));
}

class ScriptedUrlTest : public UrlTest {
protected:
  QString FakeUrl(const QString& path) const {
    return QString("ftp://127.0.0.1:%1%2").arg(ftp.Port()).arg(path);
  }
  // Compares the beginning of each command, so "cwd" finds "cwd /pub". Case matters, and the log
  // holds the verbs in lower case. The log covers the server's whole life, not just the last step.
  std::vector<std::string> CommandsWith(const std::string& word) const {
    std::vector<std::string> found;
    for (const std::string& command : ftp.Commands())
      if (command.compare(0, word.size(), word) == 0)
        found.push_back(command);
    return found;
  }
  FakeFtpServer ftp;
};

TEST_F(ScriptedUrlTest, TheAnonymousConnectionOfTheSameServerIsReused) {
  ftp.AddFile("/pub/file.zip", "zip");
  form->ConnectToServer("127.0.0.1", ftp.Port(), "anonymous", "");
  // Established first, because the last check is about keeping this state and would mean nothing
  // without it.
  ASSERT_TRUE(form->AcceptsFileDrops());
  QStringList shown = Shown([&] { form->OpenURL(FakeUrl("/pub/")); });
  EXPECT_EQ(Names(), QStringList({"..", "file.zip"}));
  EXPECT_FALSE(shown.contains("Connecting to server"));
  EXPECT_FALSE(shown.contains(Title("(not connected)")));
  EXPECT_EQ(ftp.Connections(), 1);
  EXPECT_EQ(CommandsWith("user").size(), 1u) << "no second login";
  EXPECT_TRUE(form->AcceptsFileDrops()) << "reusing keeps drops accepted";
}

TEST_F(ScriptedUrlTest, ALineBreakInThePathSendsNothingAfterIt) {
  ftp.AddFile("/pub/file.zip", "zip");
  ModalAnswers answers({[](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); }});
  // CR LF ends a command in FTP, so this path sent as it stands would reach the server as "cwd
  // /pub/evil" followed by "dele file.zip/more".
  form->OpenURL(FakeUrl("/pub/evil\r\ndele file.zip/more"));
  EXPECT_EQ(Names(), QStringList({"..", "file.zip"})) << "the folder before the name is listed";
  // Exactly one cwd: the path is cut before the name holding the break, and what follows it is
  // dropped too.
  EXPECT_EQ(CommandsWith("cwd"), std::vector<std::string>({"cwd /pub"}));
  for (const std::string& command : ftp.Commands()) {
    EXPECT_EQ(command.find("dele"), std::string::npos) << command;
    EXPECT_EQ(command.find("evil"), std::string::npos) << command;
  }
  EXPECT_EQ(answers.Answered(), 0) << "nothing offered for download";
  EXPECT_EQ(form->QueueModel->rowCount(), 0);
}

// One cwd of the whole path; a file URL costs one more (its folder), and only
// a path the server refuses both ways is walked name by name from "/".
TEST_F(ScriptedUrlTest, TheFolderIsEnteredInOneCwdAndWalkedOnlyWhenRefused) {
  ftp.AddDir("/a/b");
  ftp.AddFile("/a/b/c.txt", "c");
  struct Case {
    QString path;
    std::vector<std::string> cwds;
    QStringList names;
    int offered;
  };
  // The cases run in order over one server and each starts in the folder the last one left.
  // "/a//b" ends at its empty name, so /a is listed. "/a/b/c.txt" is refused as a folder, then
  // /a/b is entered and the listed c.txt offered.
  const std::vector<Case> cases = {
      {"", {}, {"a"}, 0},
      {"/a/b/", {"cwd /a/b"}, {"..", "c.txt"}, 0},
      {"/a//b", {"cwd /a"}, {"..", "b"}, 0},
      {"/a/b/c.txt", {"cwd /a/b/c.txt", "cwd /a/b"}, {"..", "c.txt"}, 1},
      {"/c.txt", {"cwd /c.txt", "cwd /"}, {"a"}, 0},
      // 'missing' is not listed in /a, so nothing is offered.
      {"/a/missing/b/c.txt",
       {"cwd /a/missing/b/c.txt", "cwd /a/missing/b", "cwd /", "cwd a", "cwd missing"},
       {"..", "b"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    // The log keeps growing from case to case; only the commands from this index on belong to the
    // current one.
    const std::size_t before = CommandsWith("cwd").size();
    ModalAnswers answers({[](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); }});
    form->OpenURL(FakeUrl(c.path));
    std::vector<std::string> cwds = CommandsWith("cwd");
    EXPECT_EQ(
        std::vector<std::string>(cwds.begin() + static_cast<std::ptrdiff_t>(before), cwds.end()),
        c.cwds);
    EXPECT_EQ(Names(), c.names);
    EXPECT_EQ(answers.Answered(), c.offered);
  }
  // A server that logs in elsewhere is taken to "/", and the pwd is not asked twice.
  form->Disconnect();
  // The server now starts the session in /a/b, so the root asked for can't be taken as already
  // reached.
  ftp.SetHandler("PASS", [](FakeFtpSession& s, const std::string&) {
    s.SetCwd("/a/b");
    s.Reply("230 Logged in");
  });
  form->OpenURL(FakeUrl("/"));
  std::vector<std::string> commands = ftp.Commands();
  // The search runs backwards, and base() of a reverse iterator points just past the element
  // found. What remains is what followed the last "user anonymous", beginning with its pass.
  commands.erase(commands.begin(),
                 std::find(commands.rbegin(), commands.rend(), "user anonymous").base());
  EXPECT_EQ(Names(), QStringList({"a"}));
  // Guards the begin() + 3 below, which would run past the end of a shorter log.
  ASSERT_GE(commands.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + 3),
            (std::vector<std::string>{"pass ", "pwd", "cwd /"}));
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "pwd"), 1);
}

} // namespace
