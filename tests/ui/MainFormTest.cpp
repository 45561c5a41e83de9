/*
 * Drives TMainForm against scripted trackers on the loopback interface and checks what the user
 * would see: rows, message boxes, status text, cursor and settings. A test starts a LoopbackPeer
 * with its script, calls Create to write the settings and build the form, and then fetches either
 * directly with FetchServerList or through the start-up step FormCreate. Create must come first,
 * because it makes the form that the other helpers use. Closing the form writes the options to the
 * same settings object, where the tests read them back. The last tests cover the options dialog
 * and the menu.
 */
#include "LoopbackPeer.h"
#include "QtHelpers.h"
#include "TempDir.h"
#include "TrackerRows.h"
#include "doc/ApplicationTitle.h"

#include "net/FTPSocket.h"
#include "platform/IniFile.h"
#include "ui/Main.h"
#include "ui/Options.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

namespace {

// A tracker that answers the "list" request with a fixed reply, then closes.
LoopbackPeer::Script TrackerReply(std::string reply, std::string* request = nullptr) {
  // The script owns its reply, but request is a bare pointer: the string behind it must outlive
  // the exchange. The line is stored before the reply goes out, so it is there once the fetch has
  // its answer.
  return [reply = std::move(reply), request](PeerConnection& connection) {
    std::string line = connection.ReadLine(3000);
    if (request)
      *request = line;
    connection.Send(reply);
  };
}

// Gives each test its own directory, settings file and form, with no form built until Create is
// called.
class MainFormTest : public ::testing::Test {
protected:
  // The window title checked at start-up begins with this name, so it is set before a form exists.
  void SetUp() override { SetApplicationTitle("Quillfen Client"); }

  // A null tracker leaves the key unwritten, while "" stores an empty value; the two mean
  // different things at start-up. A second call builds the new form before the old one is
  // destroyed, so tests that need the old one gone reset form first.
  void Create(const QString& tracker) {
    if (!tracker.isNull())
      settings.WriteString("Options", "Tracker", tracker.toStdString());
    // The listed servers are made up: nothing may try to reach them.
    settings.WriteString("Options", "CheckServers", "0");
    form = std::make_unique<TMainForm>(
        settings,
        TAppPaths{QString::fromStdString(ini), QString::fromStdString(dir.File("Downloads"))},
        QStringList());
    // Tests that let a limit run out wait this long, so the limits are low; the others raise them
    // where a limit must not be what ends the exchange.
    form->SetTimeouts({.TrackerRead = 2, .TrackerList = 3});
  }

  // Runs `operation`, answering one message box if one opens; returns its text.
  QString Answered(const std::function<void()>& operation) {
    QString text;
    // The watcher has to be in place before the operation starts, since a modal box holds the
    // operation until its button is pressed. If no box opens the text stays empty, which is how
    // tests check that there was none.
    ModalAnswers watch({[&](QWidget* box) {
      text = MessageBoxText(box);
      PressButton(box, "OK");
    }});
    operation();
    return text;
  }

  // The row must exist, as topLevelItem gives nullptr otherwise; callers check the count first.
  QStringList Row(int index) {
    QStringList texts;
    for (int column = 0; column < 5; ++column)
      texts << form->TrackerView->topLevelItem(index)->text(column);
    return texts;
  }

  QStringList Column(int column) { return TrackerColumn(*form, column); }

  // The order of these members matters: ini is made from dir and settings from ini. The form comes
  // last so that it is destroyed first, while the settings it uses are still there.
  TempDir dir;
  std::string ini = dir.File("quillfen-client.ini");
  TIniFile settings{ini};
  std::unique_ptr<TMainForm> form;
};

const QString NoServers = "No servers are listed with this tracker currently.\n\nYou may connect "
                          "directly to an FTP server by pressing CTRL+U (after closing this "
                          "window), or try a different tracker.";

struct TrackerCase {
  const char* name;
  std::string reply;
  std::vector<QStringList> rows;
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a failing case
// instead of the raw bytes of the struct.
void PrintTo(const TrackerCase& c, std::ostream* os) {
  *os << c.name;
}

class TrackerReplyTest : public MainFormTest, public ::testing::WithParamInterface<TrackerCase> {};

// One reply goes through the whole exchange: the request sent, the rows parsed, the box for an
// empty list and the address remembered.
TEST_P(TrackerReplyTest, ShowsTheServerLinesBetweenTheMarks) {
  const TrackerCase& c = GetParam();
  std::string request;
  LoopbackPeer tracker(TrackerReply(c.reply, &request));
  Create("");
  QString box = Answered([&] { form->FetchServerList("127.0.0.1", tracker.Port()); });

  EXPECT_EQ(request, "list\r\n");
  ASSERT_EQ(form->TrackerView->topLevelItemCount(), static_cast<int>(c.rows.size()));
  for (std::size_t i = 0; i < c.rows.size(); ++i)
    EXPECT_EQ(Row(static_cast<int>(i)), c.rows[i]);
  // An empty list is a success with a notice, so the address below is kept in that case as well.
  EXPECT_EQ(box, c.rows.empty() ? NoServers : QString());
  EXPECT_EQ(form->TrackerAddress(), QString("127.0.0.1:%1").arg(tracker.Port()));
  EXPECT_TRUE(form->isEnabled());
}

// A line that merely begins with 201 is a mark: "201x" opens the list and "201 end" closes it,
// which leaves "late row" out. A lone LF does not end a line, so "z\ny a" becomes the name zy.
// Blank lines are skipped, missing tokens give empty cells, and tokens after the fifth are
// dropped: of "words without quotes" only "words" remains. If the connection closes, the rows so
// far count, and without an opening mark there are none.
INSTANTIATE_TEST_SUITE_P(
    Replies, TrackerReplyTest,
    ::testing::Values(
        TrackerCase{"GreetingIgnored",
                    "hello\r\n201 ok\r\nalpha 10.0.0.1 anon 64 fast\r\nbeta 10.0.0.2:2121 user 9 "
                    "slow\r\n201\r\n",
                    {{"alpha", "10.0.0.1", "anon", "64", "fast"},
                     {"beta", "10.0.0.2:2121", "user", "9", "slow"}}},
        TrackerCase{"QuotedTokens",
                    "201\r\n \"My Server\" 10.0.0.7:2121 anon 64 \"Open to all\" \r\n201\r\n",
                    {{"My Server", "10.0.0.7:2121", "anon", "64", "Open to all"}}},
        TrackerCase{"ThreeTokensAndUnquotedDescription",
                    "201\r\nshort host anon\r\nlong host anon 5 words without quotes\r\n201\r\n",
                    // Shown in the sort order, by name.
                    {{"long", "host", "anon", "5", "words"}, {"short", "host", "anon", "", ""}}},
        TrackerCase{"ClosedBeforeTheEndMark",
                    "201\r\n\r\nonly 1.2.3.4 t 1 d\r\n",
                    {{"only", "1.2.3.4", "t", "1", "d"}}},
        TrackerCase{"GarbageAndLfOnlyLines",
                    std::string("\x01\xff\x7f junk\r\n201x\r\n\t \r\nz\ny a\r\n201 end\r\nlate "
                                "row\r\n"),
                    {{"zy", "a", "", "", ""}}},
        TrackerCase{"NoMarkThenClose", "hello\r\nalpha 1.1.1.1\r\n", {}},
        TrackerCase{"ImmediateClose", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The failure path has to undo the busy state as well: window enabled, cursor back to the arrow,
// and no address kept from a tracker that was never reached.
TEST_F(MainFormTest, RefusedTrackerGivesTheErrorBoxAndAnEmptyAddress) {
  Create("");
  QString box = Answered(
      [&] { form->RunHandler([&] { form->FetchServerList("127.0.0.1", UnusedPort()); }); });
  EXPECT_EQ(box, "Could not connect to tracker.");
  EXPECT_TRUE(form->TrackerAddress().isEmpty());
  EXPECT_TRUE(form->isEnabled());
  EXPECT_EQ(form->cursor().shape(), Qt::ArrowCursor);
}

// Once the first mark has come, running into the limit is a normal end. The peer holds on for
// longer than the limits set in Create, so its close cannot be what ends the list.
TEST_F(MainFormTest, TrackerThatNeverEndsItsListIsCutOffWithItsRowsShown) {
  LoopbackPeer tracker([](PeerConnection& connection) {
    connection.ReadLine();
    connection.Send("201\r\nkept 1.2.3.4 t 1 d\r\n");
    connection.ReadAll(6000); // holds the connection open without a closing mark
  });
  Create("");
  form->FetchServerList("127.0.0.1", tracker.Port());
  ASSERT_EQ(form->TrackerView->topLevelItemCount(), 1);
  EXPECT_EQ(Row(0)[0], "kept");
}

// A tracker that keeps the connection open without its first mark until the
// list's time limit is an error, not an empty list.
TEST_F(MainFormTest, TrackerWithoutItsFirstMarkWithinTheLimitIsNotResponding) {
  const std::pair<const char*, std::string> cases[] = {{"silent", ""},
                                                       {"greeting only", "hello\r\n"}};
  // A greeting is no mark, so both cases must end in the same error although the second tracker
  // did send something.
  for (const auto& [label, sent] : cases) {
    SCOPED_TRACE(label);
    // The init capture gives the script its own copy; a structured binding cannot be captured by
    // its plain name before C++20.
    LoopbackPeer tracker([sent = sent](PeerConnection& connection) {
      connection.ReadLine();
      connection.Send(sent);
      connection.ReadAll(6000);
    });
    Create("");
    QString box = Answered(
        [&] { form->RunHandler([&] { form->FetchServerList("127.0.0.1", tracker.Port()); }); });
    EXPECT_EQ(box.toStdString(), "Tracker not responding.");
    EXPECT_TRUE(form->TrackerAddress().isEmpty());
    EXPECT_EQ(form->TrackerView->topLevelItemCount(), 0);
    EXPECT_TRUE(form->isEnabled());
  }
}

// A tracker that floods rows without end is cut off at 100,000 rows, which
// are shown; the client hangs up instead of waiting for the time limit.
TEST_F(MainFormTest, FloodingTrackerIsCutOffAtTheRowLimit) {
  constexpr int Limit = 100000;
  std::atomic<bool> hungUp{false};
  LoopbackPeer tracker([&hungUp](PeerConnection& connection) {
    connection.ReadLine();
    std::string rows = "201\r\n";
    // 500 rows more than the limit are sent and no closing mark, so neither the end of the list
    // nor a close by the peer can stop the client.
    for (int i = 0; i < Limit + 500; ++i)
      rows += "s" + std::to_string(i) + " 10.0.0.1 anon 1 d\r\n";
    connection.Send(rows);
    // Only the client's hang-up ends this before the list's time limit.
    connection.ReadAll(30000);
    hungUp = true;
  });
  Create("");
  // The list limit is raised well above the usual one, so that the row limit is reached first.
  form->SetTimeouts({.TrackerRead = 2, .TrackerList = 30});
  QString box = Answered([&] { form->FetchServerList("127.0.0.1", tracker.Port()); });
  EXPECT_EQ(box.toStdString(), "");
  ASSERT_EQ(form->TrackerView->topLevelItemCount(), Limit);
  EXPECT_EQ(Row(0)[0], "s0");
  // s99999 is last both in order of arrival and in text order, and s0 first in both. The surplus
  // rows from s100000 on would sort in the middle, so it is the count above that shows they were
  // left out.
  EXPECT_EQ(Row(Limit - 1)[0], QString("s%1").arg(Limit - 1));
  EXPECT_EQ(form->TrackerAddress(), QString("127.0.0.1:%1").arg(tracker.Port()));
  // The peer would hold on for 30000 by itself; seeing its flag within 5000 proves that the client
  // hung up.
  EXPECT_TRUE(WaitFor([&] { return hungUp.load(); }, 5000));
}

// Rows received are shown while the tracker pauses, not held back until
// the next line arrives.
TEST_F(MainFormTest, RowsShowWhileTheTrackerPauses) {
  // Written by the peer's script and read by the probe while the fetch runs, hence atomic.
  std::atomic<bool> resumed{false};
  LoopbackPeer tracker([&resumed](PeerConnection& connection) {
    connection.ReadLine();
    connection.Send("201\r\nfirst 1.2.3.4 t 1 d\r\n");
    connection.ReadAll(2500);
    resumed = true;
    connection.Send("second 1.2.3.5 t 1 d\r\n201\r\n");
  });
  Create("");
  // The read limit is far longer than the pause, so the first row cannot appear merely because a
  // read timed out.
  form->SetTimeouts({.TrackerRead = 16, .TrackerList = 3});
  bool shownDuringPause = false;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    // A disabled form means that the fetch is still running. The row count is read before resumed,
    // so a flag still false afterwards proves that the row was on screen before the second part
    // was sent.
    if (!form->isEnabled() && form->TrackerView->topLevelItemCount() == 1 && !resumed)
      shownDuringPause = true;
  });
  // A timer of 0 fires whenever the event loop is idle, so the probe runs only if the fetch
  // handles events while it waits.
  probe.start(0);
  form->FetchServerList("127.0.0.1", tracker.Port());
  EXPECT_TRUE(shownDuringPause);
  EXPECT_EQ(Column(0), QStringList({"first", "second"}));
}

TEST_F(MainFormTest, EscapeCancelsATrackerThatDoesNotAnswer) {
  LoopbackPeer tracker([](PeerConnection& connection) { connection.ReadAll(10000); });
  Create("");
  // Both limits are far above the 5 seconds allowed below, and the peer stays silent for longer
  // too, so only the key can end the fetch in time.
  form->SetTimeouts({.TrackerRead = 16, .TrackerList = 60});
  form->show();
  // The key is sent from a timer because FetchServerList does not return to this function until
  // the exchange is over.
  QTimer::singleShot(300, form.get(), [this] { QTest::keyClick(form.get(), Qt::Key_Escape); });
  auto start = std::chrono::steady_clock::now();
  QString box = Answered(
      [&] { form->RunHandler([&] { form->FetchServerList("127.0.0.1", tracker.Port()); }); });
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5.0);
  EXPECT_TRUE(box.isEmpty()) << "a cancel is said in the status bar";
  EXPECT_EQ(form->StatusText(), "Cancelled");
  EXPECT_EQ(form->TrackerView->topLevelItemCount(), 0);
  EXPECT_TRUE(form->TrackerAddress().isEmpty());
  EXPECT_TRUE(form->isEnabled());
}

TEST_F(MainFormTest, WindowIsBusyDuringTheExchangeAndRestoredAfterwards) {
  LoopbackPeer tracker(TrackerReply("201\r\na 1 t 1 d\r\nb 2 t 2 d\r\n201\r\n"));
  Create("");
  form->show();
  // closedWhileBusy starts as true, so the test also fails if the probe never got to try the
  // close. sawBusy limits it to one attempt.
  bool sawBusy = false, closedWhileBusy = true;
  QTimer probe;
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (!form->isEnabled() && form->cursor().shape() == Qt::BusyCursor && !sawBusy) {
      sawBusy = true;
      closedWhileBusy = form->close();
    }
  });
  probe.start(0);
  form->FetchServerList("127.0.0.1", tracker.Port());
  probe.stop();
  EXPECT_TRUE(sawBusy);
  EXPECT_FALSE(closedWhileBusy) << "closing waits for the exchange";
  // The close was refused, not put off: the window is still open after the exchange has ended.
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->TrackerView->topLevelItemCount(), 2);
  EXPECT_TRUE(form->isEnabled());
  EXPECT_EQ(form->cursor().shape(), Qt::ArrowCursor);
  EXPECT_TRUE(form->StatusText().isEmpty());
}

TEST_F(MainFormTest, RowsArriveInTheSortOrderWithTheirCellsCentredLikeTheHeaders) {
  LoopbackPeer tracker(TrackerReply("201\r\nBeta b t2 10 x\r\nalpha a t1 9 y\r\ngamma c t0 "
                                    "junk z\r\n201\r\n"));
  Create("");
  form->FetchServerList("127.0.0.1", tracker.Port());
  // The tracker sent Beta first; the rows are ordered by name without regard to case, where byte
  // order would put Beta ahead of alpha.
  EXPECT_EQ(Column(0), QStringList({"alpha", "Beta", "gamma"}));
  const QTreeWidgetItem* row = form->TrackerView->topLevelItem(0);
  // The first column sets no horizontal alignment and so keeps the view's default.
  EXPECT_EQ(row->textAlignment(0) & Qt::AlignHorizontal_Mask, 0);
  for (int column = 1; column < 4; ++column)
    EXPECT_EQ(row->textAlignment(column), form->TrackerView->headerItem()->textAlignment(column))
        << column;
  // The list is already ascending by name, so a click on that column counts as a second one and
  // turns it to descending.
  form->TrackerViewColumnClick(0);
  EXPECT_EQ(Column(0), QStringList({"gamma", "Beta", "alpha"})) << "the first click turns it";
}

TEST_F(MainFormTest, SortsByEveryColumnWithTheDirectionFlipping) {
  LoopbackPeer tracker(TrackerReply("201\r\nBeta b t2 10 x\r\nalpha a t1 9 y\r\ngamma c t0 "
                                    "junk z\r\n201\r\n"));
  Create("");
  form->FetchServerList("127.0.0.1", tracker.Port());
  form->TrackerViewColumnClick(0);
  EXPECT_EQ(Column(0), QStringList({"gamma", "Beta", "alpha"})) << "same column flips";
  // Compared as text the ascending order would be 10, 9, junk; as numbers it is 0, 9, 10.
  form->TrackerViewColumnClick(3);
  EXPECT_EQ(Column(3), QStringList({"junk", "9", "10"})) << "numeric, junk counts as 0";
  form->TrackerViewColumnClick(3);
  EXPECT_EQ(Column(3), QStringList({"10", "9", "junk"}));
  form->TrackerViewColumnClick(2);
  EXPECT_EQ(Column(2), QStringList({"t0", "t1", "t2"})) << "a new column starts ascending";
  // Column 0 was left descending, yet it starts ascending again: the direction is not remembered
  // for each column.
  form->TrackerViewColumnClick(0);
  EXPECT_EQ(Column(0), QStringList({"alpha", "Beta", "gamma"})) << "letters without case";
}

TEST_F(MainFormTest, StartUpFetchesTheConfiguredTrackerAndSavesItAtExit) {
  LoopbackPeer tracker(TrackerReply("201\r\na 1 t 1 d\r\n201\r\n"));
  // The form does not set this value itself here; it has to survive the rewriting of the options
  // at exit.
  settings.WriteString("Options", "EMail", "me@example.org");
  Create(QString("127.0.0.1:%1").arg(tracker.Port()));
  form->FormCreate();
  EXPECT_EQ(form->TrackerView->topLevelItemCount(), 1);
  EXPECT_EQ(form->windowTitle(), "Quillfen Client - (not connected)");
  // Closing is what writes the options, so the settings are read only after it.
  form->close();
  EXPECT_EQ(settings.ReadString("Options", "EMail", "?"), "me@example.org");
  EXPECT_EQ(settings.ReadString("Options", "Tracker", "?"),
            QString("127.0.0.1:%1").arg(tracker.Port()).toStdString());
}

// A stored tracker without a usable port fetches from 6000; a number beyond
// the port range must not reach the socket, which would truncate it to 16 bits.
TEST_F(MainFormTest, TrackerWithoutAUsablePortUsesPort6000) {
  // Declared outside the try block so that it outlives it; the constructor throws when the port
  // cannot be had, and the test is then skipped.
  std::unique_ptr<LoopbackPeer> tracker;
  try {
    tracker = std::make_unique<LoopbackPeer>(TrackerReply("201\r\na 1 t 1 d\r\n201\r\n"),
                                             "127.0.0.1", 6000);
  } catch (const std::exception&) {
    GTEST_SKIP() << "port 6000 is taken on this machine";
  }
  // Listens where a truncated port would lead. If its port were 40000, the texts would hold 105536
  // and -25536, and both become 40000 in 16 bits. A single connection here gives the mistake away.
  LoopbackPeer other(TrackerReply("201\r\nwrong 1 t 1 d\r\n201\r\n"));
  const QString texts[] = {"127.0.0.1", "127.0.0.1:", "127.0.0.1:abc",
                           QString("127.0.0.1:%1").arg(other.Port() + 65536),
                           QString("127.0.0.1:%1").arg(other.Port() - 65536)};
  int accepted = 0;
  for (const QString& text : texts) {
    Create(text);
    form->FormCreate();
    EXPECT_EQ(form->TrackerAddress(), "127.0.0.1:6000") << text.toStdString();
    // Each text must cause exactly one new connection to port 6000, so the expected count goes up
    // by one per round.
    EXPECT_EQ(tracker->Accepted(), ++accepted) << text.toStdString();
    form.reset();
  }
  EXPECT_EQ(other.Accepted(), 0);
}

TEST_F(MainFormTest, EmptyTrackerFetchesNothingAndShowsNothing) {
  // An empty tracker differs from an empty list: the notice about no servers must not appear
  // either.
  Create("");
  QString box = Answered([&] { form->FormCreate(); });
  EXPECT_TRUE(box.isEmpty());
  EXPECT_EQ(form->TrackerView->topLevelItemCount(), 0);
}

// Without the key the product's tracker is used; an empty value fetches nothing.
// Never fetched here: its name would go to the real resolver.
TEST_F(MainFormTest, MissingTrackerKeyMeansTheProductsTracker) {
  struct Case {
    const char* stored; // nullptr: no key
    QString expected;
  } cases[] = {
      {nullptr, "tracker.quillfen.net:6000"}, {"", ""}, {"127.0.0.1:7000", "127.0.0.1:7000"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "(no key)");
    // The round before may have left a Tracker key, which would hide the case without one.
    settings.EraseSection("Options");
    // A null QString makes Create skip the key. FormCreate is not called, so nothing is fetched.
    Create(c.stored ? QString(c.stored) : QString());
    EXPECT_EQ(form->StoredTracker(), c.expected);
  }
}

TEST_F(MainFormTest, FirstFetchThatFailsWritesTheOptionsAtExit) {
  // Makes sure the EMail key found at the end was written by the form and not there from the
  // start.
  ASSERT_FALSE(settings.SectionExists("Options"));
  Create(QString::fromStdString("127.0.0.1:" + std::to_string(UnusedPort())));
  QString box = Answered([&] { form->FormCreate(); });
  EXPECT_EQ(box, "Could not connect to tracker.");
  form->close();
  EXPECT_TRUE(settings.ValueExists("Options", "EMail"));
  // The failure leaves the address empty and that is what gets saved, so the next start finds an
  // empty tracker and fetches nothing.
  EXPECT_EQ(settings.ReadString("Options", "Tracker", "?"), "") << "the failed fetch saves empty";
  EXPECT_EQ(settings.ReadString("Options", "EMail", "?"), "");
}

// "Options"/"Passive" through the check box and back into the settings file
// at exit; the browsing connection follows at once.
TEST_F(MainFormTest, PassiveModeRoundTripsThroughTheOptionsDialog) {
  struct Case {
    const char* stored; // nullptr: no key
    bool shown;
    // Passive is on unless the stored text is "0": a missing key and "junk" both show a ticked
    // box. The dialog flips the setting once, so written is the opposite of shown.
    std::string written;
  } cases[] = {{nullptr, true, "0"}, {"1", true, "0"}, {"0", false, "1"}, {"junk", true, "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "(no key)");
    settings.EraseSection("Options");
    if (c.stored)
      settings.WriteString("Options", "Passive", c.stored);
    Create("");
    form->FormCreate();
    EXPECT_EQ(form->FTPClient().Login.Passive, c.shown);
    // Starts as the wrong value, so the check below fails if the dialog never reports its box.
    bool shown = !c.shown;
    ModalAnswers watch({[&](QWidget* modal) {
      auto* options = qobject_cast<TOptionsForm*>(modal);
      ASSERT_NE(options, nullptr);
      // Read before the click, which flips the box.
      shown = options->PassiveCheck->isChecked();
      options->PassiveCheck->click();
      options->Button1->click();
    }});
    form->TriggerShortcut(form->MenuAction("Op&tions..."));
    EXPECT_TRUE(watch.Seen());
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(form->FTPClient().Login.Passive, !c.shown);
    // Until the form closes the file keeps its old text, or no key at all, which reads as the
    // default "?".
    EXPECT_EQ(settings.ReadString("Options", "Passive", "?"), c.stored ? c.stored : "?")
        << "stored at exit, not at OK";
    form->close();
    EXPECT_EQ(settings.ReadString("Options", "Passive", "?"), c.written);
    form.reset();
  }
}

TEST_F(MainFormTest, ShortcutOfADisabledItemDoesNothing) {
  Create("");
  QAction* disconnect = form->MenuAction("&Disconnect from Server");
  int triggered = 0;
  QObject::connect(disconnect, &QAction::triggered, [&] { ++triggered; });
  // The shortcut must not rely on the state the item was left in: TriggerShortcut applies the rule
  // again, finds no connection, and disables the item instead of triggering it.
  disconnect->setEnabled(true); // stale state from an earlier opening of the menu
  form->TriggerShortcut(disconnect);
  EXPECT_EQ(triggered, 0) << "not connected: the rule disables the item before the key acts";
  EXPECT_FALSE(disconnect->isEnabled());
}

TEST_F(MainFormTest, MenuCaptionsAndShortcutsAreThoseOfTheProgram) {
  Create("");
  struct Item {
    const char* caption;
    const char* shortcut;
  };
  const Item items[] = {{"&Create Shortcut...", "Ctrl+S"},
                        {"&Open Shortcut...", "Ctrl+O"},
                        {"Connect to &Selected Server...", ""},
                        {"Connect to &Unlisted Server...", "Ctrl+U"},
                        {"&Disconnect from Server", "Ctrl+D"},
                        {"Op&tions...", "F2"},
                        {"E&xit", ""},
                        {"&Copy URL to Clipboard", "Ctrl+C"},
                        {"Paste URL from Cli&pboard", "Ctrl+V"},
                        {"&Refresh List of Servers", "Ctrl+F5"},
                        {"&Refresh List of Files", "F5"},
                        {"&Download File", "F6"},
                        {"&Upload File...", "F7"},
                        {"Stop &Selected Transfer", "Del"},
                        {"Stop &Current Transfer", "F9"},
                        {"Stop &All Transfers", "Ctrl+F9"},
                        {"&Quillfen Home Page", ""},
                        {"&Tell A Friend About Quillfen!", ""},
                        {"&About Quillfen Client...", ""}};
  for (const Item& item : items) {
    QAction* action = form->MenuAction(item.caption);
    ASSERT_NE(action, nullptr) << item.caption;
    // The shortcut is part of the item's text, after a tab. An item without a tab gives an empty
    // section, which matches the rows with "".
    EXPECT_EQ(action->text().section('\t', 1), item.shortcut) << item.caption;
  }
}

} // namespace
