// Moving around the server: the way up, the path in the header, the keys of
// both lists, and exchanges that repaint and can be cancelled.
#include "BrowseFixture.h"
#include "FakeFtpServer.h"

#include "ui/Strings.h"

#include <QFileDialog>
#include <QLabel>
#include <QStatusBar>
#include <QTreeWidget>

#include <chrono>

namespace {

using BrowseNavigationTest = BrowseFixture;

// Folders come first, then files without regard to letter case. By byte value "C.txt" would stand
// before "a.txt".
const QStringList RootNames = {"pub", "zdir", "a.txt", "b.txt", "C.txt"};
// The ".." row is the window's own addition; the server does not list it.
const QStringList PubNames = {"..", "docs", "file.zip"};

// Finds the label by the start of its text. The prefix ends at the colon, without a space, so that
// it also matches the header of a window that is not connected. The fallback text makes a missing
// label a readable mismatch.
QString FilesHeader(const TMainForm& form) {
  for (auto* label : form.findChildren<QLabel*>())
    if (label->text().startsWith("Current Server Directory Listing:"))
      return label->text();
  return "(no header)";
}

// A null item means that no row is selected, even if the list has a current row.
QString SelectedName(const TMainForm& form) {
  const TFileItem* item = form.SelectedFileItem();
  return item ? FromBytes(item->Name) : QString("(none)");
}

TEST_F(BrowseNavigationTest, AFolderGetsTheWayUpAndTheHeaderShowsItsPath) {
  EXPECT_EQ(FilesHeader(*form), "Current Server Directory Listing:");
  ConnectAnonymously();
  EXPECT_EQ(Names(), RootNames) << "no way up at the root";
  EXPECT_EQ(FilesHeader(*form), "Current Server Directory Listing: /");
  Select("pub");
  QTest::keyClick(form->FilesList, Qt::Key_Return);
  ASSERT_EQ(Names(), PubNames) << "the server lists no \"..\"";
  EXPECT_EQ(form->FileItemAt(0)->Kind, TFileKind::Directory);
  EXPECT_EQ(FilesHeader(*form), "Current Server Directory Listing: /pub");

  // The way up stays on top in either direction of the sort.
  form->FilesListColumnClick(0);
  // The list is already sorted by name, so this click turns the order round: file.zip comes before
  // docs, while ".." does not move.
  EXPECT_EQ(Names(), QStringList({"..", "file.zip", "docs"}));
  // Another column starts ascending again, which puts the folder before the file.
  form->FilesListColumnClick(1);
  EXPECT_EQ(Names(), PubNames);

  Select("..");
  // Key_Enter is the key of the number pad, Key_Return the main one; the test uses both.
  QTest::keyClick(form->FilesList, Qt::Key_Enter);
  // The sort chosen in /pub still holds after the change of folder: 10, 100 and 3000 bytes.
  EXPECT_EQ(Names(), QStringList({"pub", "zdir", "a.txt", "C.txt", "b.txt"})) << "by size";
  EXPECT_EQ(FilesHeader(*form), "Current Server Directory Listing: /");

  form->Disconnect();
  EXPECT_EQ(FilesHeader(*form), "Current Server Directory Listing:");
}

// Goes two folders down with Space and back up with one key each. At the root a further Backspace
// must neither ask the server nor open a box.
TEST_F(BrowseNavigationTest, BackspaceAndAltUpGoToTheParentAndStopAtTheRoot) {
  ConnectAnonymously();
  Select("pub");
  QTest::keyClick(form->FilesList, Qt::Key_Space);
  Select("docs");
  QTest::keyClick(form->FilesList, Qt::Key_Space);
  ASSERT_EQ(Names(), QStringList({"..", "read me.txt"}));
  QTest::keyClick(form->FilesList, Qt::Key_Backspace);
  EXPECT_EQ(Names(), PubNames);
  EXPECT_EQ(FilesHeader(*form), "Current Server Directory Listing: /pub");
  QTest::keyClick(form->FilesList, Qt::Key_Up, Qt::AltModifier);
  EXPECT_EQ(Names(), RootNames);
  EXPECT_TRUE(form->FilesList->hasFocus());

  QString box;
  // This answer is there only to catch an error box. If one opened, it would be closed and its
  // text would appear in the failure message.
  ModalAnswers answers({RecordBox(box)});
  QTest::keyClick(form->FilesList, Qt::Key_Backspace);
  // Gives a box that is opened from the event loop time to appear before the count is read.
  QTest::qWait(50);
  EXPECT_EQ(answers.Answered(), 0) << box.toStdString();
  EXPECT_EQ(Names(), RootNames);
  EXPECT_EQ(form->FTPClient().GetCurrentDir(), "/");
}

// After each change of folder a row is selected, so Enter works at once: the
// way up below the root, the folder just left after going up, the same row
// after a refresh.
TEST_F(BrowseNavigationTest, EnterRightAfterAFolderChangeKeepsMoving) {
  ConnectAnonymously();
  Select("pub");
  QTest::keyClick(form->FilesList, Qt::Key_Return);
  ASSERT_EQ(Names(), PubNames);
  EXPECT_EQ(SelectedName(*form), "..");
  // No Select comes before this key on purpose: it works only if the window itself has selected
  // the "..\" row.
  QTest::keyClick(form->FilesList, Qt::Key_Return);
  ASSERT_EQ(Names(), RootNames);
  EXPECT_EQ(SelectedName(*form), "pub");
  // The folder just left is still selected, so the same key enters it again.
  QTest::keyClick(form->FilesList, Qt::Key_Return);
  Select("docs");
  QTest::keyClick(form->FilesList, Qt::Key_Return);
  ASSERT_EQ(Names(), QStringList({"..", "read me.txt"}));
  QTest::keyClick(form->FilesList, Qt::Key_Backspace);
  EXPECT_EQ(SelectedName(*form), "docs");
  // The row must replace the earlier selection, not join it.
  EXPECT_EQ(form->SelectedFileItems().size(), 1u);
  form->RefreshFileList();
  EXPECT_EQ(SelectedName(*form), "docs") << "a refresh keeps the selected row";
}

TEST_F(BrowseNavigationTest, EnterOnAFileRowQueuesItAsSpaceDoes) {
  ConnectAnonymously();
  Select("a.txt");
  QString title;
  ModalAnswers watch({[&](QWidget* modal) {
    title = modal->windowTitle();
    // Closes the dialog without accepting it, so that the modal loop ends and keyClick can return.
    static_cast<QDialog*>(modal)->reject();
  }});
  QTest::keyClick(form->FilesList, Qt::Key_Return);
  EXPECT_TRUE(watch.Seen());
  EXPECT_EQ(title, "Download As");
}

TEST_F(BrowseNavigationTest, NavigationKeysSelectTheRowTheyLandOn) {
  ConnectAnonymously();
  QItemSelectionModel* selection = form->FilesList->selectionModel();
  // The current row without a selection, as after a fill.
  selection->setCurrentIndex(form->FilesModel->index(0, 0), QItemSelectionModel::NoUpdate);
  selection->clearSelection();
  form->FilesList->setFocus();
  ASSERT_EQ(form->SelectedFileItem(), nullptr);
  // Each step starts where the one before ended. In the root's order, End lands on the last row
  // C.txt, Up on b.txt, Down on C.txt again, and Home then Down on pub and zdir.
  const std::pair<Qt::Key, QString> steps[] = {{Qt::Key_Home, "pub"}, {Qt::Key_End, "C.txt"},
                                               {Qt::Key_Up, "b.txt"}, {Qt::Key_Down, "C.txt"},
                                               {Qt::Key_Home, "pub"}, {Qt::Key_Down, "zdir"}};
  for (const auto& [key, name] : steps) {
    QTest::keyClick(form->FilesList, key);
    EXPECT_EQ(SelectedName(*form), name) << QKeySequence(key).toString().toStdString();
    EXPECT_EQ(form->SelectedFileItems().size(), 1u);
  }
}

// Two presses of Shift+Down from a.txt make three selected rows, which come back in the order of
// the view. The current row moves along to the last of them, and that one answers for the single
// selection.
TEST_F(BrowseNavigationTest, ShiftAndCtrlExtendTheSelectionOfTheFileList) {
  ConnectAnonymously();
  Select("a.txt");
  QTest::keyClick(form->FilesList, Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(form->FilesList, Qt::Key_Down, Qt::ShiftModifier);
  std::vector<std::string> names;
  for (const TFileItem& item : form->SelectedFileItems())
    names.push_back(item.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "b.txt", "C.txt"}));
  EXPECT_EQ(SelectedName(*form), "C.txt") << "the single-row rules take the current row";
}

TEST_F(BrowseNavigationTest, HomeThenEnterConnectsToTheFirstTrackerRow) {
  auto* first =
      new QTreeWidgetItem(QStringList{"First", QString("127.0.0.1:%1").arg(Port), "anon", "1", ""});
  // Points at another port than the test server's, so that connecting to the wrong row could not
  // produce the expected listing.
  auto* second = new QTreeWidgetItem(QStringList{"Second", "127.0.0.1:1", "anon", "1", ""});
  // The tree takes ownership of both items.
  form->TrackerView->addTopLevelItems({first, second});
  // Row 0 is current but not selected. End and Home must therefore select the row they reach, and
  // Return then acts on that selection.
  form->TrackerView->selectionModel()->setCurrentIndex(form->TrackerView->model()->index(0, 0),
                                                       QItemSelectionModel::NoUpdate);
  form->TrackerView->setFocus();
  ASSERT_TRUE(form->TrackerView->selectedItems().isEmpty());
  QTest::keyClick(form->TrackerView, Qt::Key_End);
  EXPECT_EQ(form->TrackerView->selectedItems(), QList<QTreeWidgetItem*>({second}));
  QTest::keyClick(form->TrackerView, Qt::Key_Home);
  EXPECT_EQ(form->TrackerView->selectedItems(), QList<QTreeWidgetItem*>({first}));
  ModalAnswers answers({LoginAnonymously("me@example.org")});
  QTest::keyClick(form->TrackerView, Qt::Key_Return);
  EXPECT_EQ(answers.Answered(), 1);
  EXPECT_EQ(Names(), RootNames);
}

// Exchanges with servers that keep the window waiting.
class BusyExchangeTest : public BrowseFixture {
protected:
  // Presses Escape on the window once the exchange has run this long.
  void EscapeAfter(int ms) {
    // The window is the timer's context object, so a shot still pending when the window is
    // destroyed is dropped. The key arrives only if the waiting exchange lets events run.
    QTimer::singleShot(ms, form.get(), [this] { QTest::keyClick(form.get(), Qt::Key_Escape); });
  }
  // Measured on the steady clock, so that a change of the system time cannot spoil the bounds.
  static double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
};

TEST_F(BusyExchangeTest, TheWindowRepaintsDuringASilentServersWaitAndEscapeCancels) {
  // Accepts the connection and reads, but sends no greeting, so the client is left waiting for its
  // first reply.
  LoopbackPeer silent([](PeerConnection& peer) { peer.ReadAll(20000); });
  // Well above the 5 seconds checked below, so a quick return has to come from Escape and not from
  // the time-out.
  form->FTPClient().ResponseTimeout = 16;
  int ticks = 0;
  QString busyStatus;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    // Counts only while the window is disabled, that is during the exchange; ticks of an idle
    // window would prove nothing.
    if (!form->isEnabled()) {
      ++ticks;
      busyStatus = form->StatusText();
    }
  });
  probe.start(20);
  // Input other than Escape is refused: this would open the address dialog.
  QTimer::singleShot(200, form.get(),
                     [this] { QTest::keyClick(form.get(), Qt::Key_U, Qt::ControlModifier); });
  // Late enough for Ctrl+U, pressed at 200 ms, to show an effect and for the probe to gather its
  // ticks.
  EscapeAfter(1500);
  QString box;
  QString firstModal;
  // Notes the class before closing the dialog, so a failure tells whether an error box or the
  // address dialog came up.
  ModalAnswers answers({[&](QWidget* modal) {
    firstModal = modal->metaObject()->className();
    RecordBox(box)(modal);
  }});
  auto start = std::chrono::steady_clock::now();
  // Returns only when the exchange is over. The probe and both key presses happen inside this
  // call.
  form->RunHandler([&] { form->ConnectToServer("127.0.0.1", silent.Port(), "anonymous", ""); });
  double took = Seconds(start);
  probe.stop();
  EXPECT_TRUE(box.isEmpty()) << "a cancel is no error";
  EXPECT_TRUE(firstModal.isEmpty()) << "no dialog either: Ctrl+U did not reach the window";
  EXPECT_LT(took, 5.0) << "far below the greeting's time-out";
  // About 1.5 s of waiting at one pass of the event loop per 100 ms: 15 passes,
  // a third of them enough on a machine too loaded to keep every beat.
  EXPECT_GE(ticks, 5) << "timers and paints ran while the greeting was awaited";
  EXPECT_EQ(busyStatus, "Connecting to server");
  EXPECT_FALSE(form->FTPClient().Connected()) << "the connection is closed";
  EXPECT_TRUE(form->isEnabled());
  EXPECT_EQ(form->StatusText(), "Cancelled");
  EXPECT_EQ(form->windowTitle(), Title("(not connected)"));
}

// The cancel comes in the middle of a data transfer: one row has arrived, then the server holds
// the data connection open without a final reply.
TEST_F(BusyExchangeTest, EscapeDuringASlowListingClosesTheConnection) {
  FakeFtpServer ftp;
  // Shared between the test and the server's handler, which run at the same time, hence atomic.
  std::atomic<bool> released{false};
  ftp.SetListing("/", "-rw-r--r-- 1 a a 5 Jan 5 12:00 first.txt\r\n");
  // The first listing uses the default handler; the stalling one is set only afterwards, so that
  // it meets the refresh alone.
  form->ConnectToServer("127.0.0.1", ftp.Port(), "anonymous", "");
  ASSERT_EQ(Names(), QStringList({"first.txt"}));
  ftp.SetHandler("LIST", [&](FakeFtpSession& session, const std::string&) {
    session.Reply("150 Here it comes");
    auto data = session.ConnectData();
    FakeFtpSession::SendData(*data, "-rw-r--r-- 1 a a 5 Jan 5 12:00 early.txt\r\n");
    // Waits up to 500 times 10 ms, that is 5 seconds, far beyond the Escape at 400 ms. The bound
    // ends the handler even if nobody releases it.
    for (int i = 0; i < 500 && !released; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  });
  EscapeAfter(400);
  QString box;
  ModalAnswers answers({RecordBox(box)});
  form->RunHandler([&] { form->RefreshFileList(); });
  // Lets the handler finish now instead of sitting out its 5 seconds.
  released = true;
  EXPECT_TRUE(box.isEmpty());
  EXPECT_EQ(form->StatusText(), "Cancelled");
  EXPECT_FALSE(form->FTPClient().Connected());
  EXPECT_EQ(FileRowCount(*form), 0) << "a closed connection empties the list";
  EXPECT_EQ(form->windowTitle(), Title("(not connected)"));
}

// The opposite of the stalled listing: data is ready all the time, so a cancel looked for only
// while waiting for input would not be noticed.
TEST_F(BusyExchangeTest, EscapeStopsAListingThatStreamsWithoutPause) {
  FakeFtpServer ftp;
  form->ConnectToServer("127.0.0.1", ftp.Port(), "anonymous", "");
  constexpr int LinesPerChunk = 1000;
  std::string chunk;
  // One large block with f0.txt to f999.txt, sent again and again, keeps the server ahead of the
  // client.
  for (int i = 0; i < LinesPerChunk; ++i)
    chunk += "-rw-r--r-- 1 a a 5 Jan 5 12:00 f" + std::to_string(i) + ".txt\r\n";
  ftp.SetHandler("LIST", [&](FakeFtpSession& session, const std::string&) {
    session.Reply("150 Here it comes");
    auto data = session.ConnectData();
    // Until the client hangs up (within a minute): a listing that has ended
    // before the Escape would leave nothing to cancel.
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // The loop ends when SendData reports that the client has closed the connection, or after the
    // minute.
    while (std::chrono::steady_clock::now() < end && FakeFtpSession::SendData(*data, chunk)) {
    }
    data->Close();
    session.Reply("226 Done");
  });
  EscapeAfter(100);
  QString box;
  ModalAnswers answers({RecordBox(box)});
  form->RunHandler([&] { form->RefreshFileList(); });
  EXPECT_TRUE(box.isEmpty());
  EXPECT_EQ(form->StatusText(), "Cancelled");
  EXPECT_FALSE(form->FTPClient().Connected());
  EXPECT_TRUE(form->isEnabled());
}

// An Escape pressed while nothing runs must not be remembered, or the next connect would be
// cancelled at its start.
TEST_F(BusyExchangeTest, EscapeOutsideAnExchangeCancelsNothingLater) {
  FakeFtpServer ftp;
  QTest::keyClick(form.get(), Qt::Key_Escape);
  form->ConnectToServer("127.0.0.1", ftp.Port(), "anonymous", "");
  EXPECT_TRUE(form->FTPClient().Connected());
}

TEST_F(BusyExchangeTest, TheStatusTextIsNotDrawnDisabled) {
  QLabel* status = nullptr;
  // Takes the first label found in the status bar and passes over the others.
  for (auto* label : form->statusBar()->findChildren<QLabel*>())
    status = status ? status : label;
  ASSERT_NE(status, nullptr);
  // The window's dark background role would give the text a light colour.
  EXPECT_EQ(status->foregroundRole(), QPalette::WindowText);
  const QPalette& palette = status->palette();
  // The window is disabled during an exchange, just when this text has to be read, so the disabled
  // colour must equal the active one.
  EXPECT_EQ(palette.color(QPalette::Disabled, QPalette::WindowText),
            palette.color(QPalette::Active, QPalette::WindowText));
  // Equal colours alone could both be wrong, so the active one is also held against the
  // application's palette.
  EXPECT_EQ(palette.color(QPalette::Active, QPalette::WindowText),
            QApplication::palette().color(QPalette::Active, QPalette::WindowText));
}

} // namespace
