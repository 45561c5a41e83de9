// The tracker view's "Status" and "TLS" columns, filled by the checks of the
// listed servers after each fetch.
#include "CountingPeers.h"
#include "ExternalServer.h"
#include "LoopbackPeer.h"
#include "QtHelpers.h"
#include "TempDir.h"
#include "TrackerRows.h"
#include "VsftpdServer.h"
#include "doc/ApplicationTitle.h"

#include "platform/IniFile.h"
#include "ui/Login.h"
#include "ui/Main.h"

#include <QLineEdit>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// Zero-based places in the tracker tree. Name is 0 and Description is 4, so the two check columns
// follow at 5 and 6; the header assertions in the first test pin them.
constexpr int StatusColumn = 5;
constexpr int TlsColumn = 6;

// A tracker that lists `lines`, then closes.
LoopbackPeer::Script TrackerListing(std::string lines) {
  // The script outlives this call, so the listing is moved into the closure. It waits for the
  // client's request line, then sends all entries between a "201 list" line and a closing "201"
  // line. Each entry in `lines` must therefore bring its own CRLF.
  return [lines = std::move(lines)](PeerConnection& c) {
    c.ReadLine(3000);
    c.Send("201 list\r\n" + lines + "201\r\n");
  };
}

std::string HostPort(const std::string& host, int port) {
  return (host == "::1" ? "[::1]" : host) + ":" + std::to_string(port);
}

// Peers that greet with `greeting` after `pauseMs` (none: silent until the
// client goes), listed as PREFIX0, PREFIX1, ...
struct GreetingPeers : CountingPeers {
  // Both arguments are captured by value, since the peers run the script after the constructor's
  // arguments may be gone.
  GreetingPeers(int count, int pauseMs, const std::string& greeting)
      : CountingPeers(count, [pauseMs, greeting](PeerConnection& c, const auto&) {
          std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
          if (!greeting.empty())
            c.Send(greeting);
          // Reading on keeps the connection open after the greeting, so the peer still counts as
          // open until the client leaves or the read gives up.
          c.ReadAll(8000);
        }) {}
  // Builds one listing entry per peer with the five fields of a tracker row: name, address, login,
  // a number and a description. With the prefix "mute" and 12 peers the names run from mute0 to
  // mute11.
  std::string Lines(const std::string& prefix) const {
    std::string lines;
    const auto addresses = Addresses();
    for (std::size_t i = 0; i < addresses.size(); ++i)
      lines += prefix + std::to_string(i) + " " + addresses[i] + " anon 1 x\r\n";
    return lines;
  }
};

class ServerCheckViewTest : public ::testing::Test {
protected:
  void SetUp() override { SetApplicationTitle("Quillfen Client"); }

  // Builds the window without calling FormCreate, the start-up step that would fetch the stored
  // tracker's list, so a test decides when the first fetch happens. The default limit of 1500 ms
  // lets a silent server end as "no answer" well within the waits of the tests that use it.
  void Create(int checkMs = 1500) {
    settings.WriteString("Options", "Tracker", "127.0.0.1:1");
    form = std::make_unique<TMainForm>(
        settings,
        TAppPaths{QString::fromStdString(ini), QString::fromStdString(dir.File("Downloads"))},
        QStringList());
    form->SetTimeouts(
        {.TrackerRead = 2, .TrackerList = 3, .Response = 2, .ServerCheckMs = checkMs});
  }

  // The rows are in the view when this returns, and tests count them at once. The check results
  // arrive later and have to be waited for with AllChecked.
  void Fetch(const LoopbackPeer& tracker, const std::string& host = "127.0.0.1") {
    form->RunHandler([&] { form->FetchServerList(QString::fromStdString(host), tracker.Port()); });
  }

  // Looks the row up by its name on each call, because sorting moves rows and an index would go
  // stale. A missing name records a failure and gives nullptr, so callers that use the result
  // directly count on the row being listed.
  QTreeWidgetItem* Row(const QString& name) {
    for (int i = 0; i < form->TrackerView->topLevelItemCount(); ++i)
      if (form->TrackerView->topLevelItem(i)->text(0) == name)
        return form->TrackerView->topLevelItem(i);
    ADD_FAILURE() << "no row " << name.toStdString();
    return nullptr;
  }

  // A row's status is empty until its check has ended. An empty view also counts as all checked,
  // so tests confirm the rows as well.
  bool AllChecked() { return !TrackerColumn(*form, StatusColumn).contains(""); }

  QStringList Column(int column) { return TrackerColumn(*form, column); }

  // The order matters: `ini` is made from `dir` and `settings` from `ini`. Destruction runs
  // backwards, so the window goes before the settings and the folder it was given.
  TempDir dir;
  std::string ini = dir.File("quillfen-client.ini");
  TIniFile settings{ini};
  std::unique_ptr<TMainForm> form;
};

// The parameter is the loopback host, used for the tracker and for every server it lists, so the
// same expectations run over IPv4 and IPv6.
class ServerCheckKindsTest : public ServerCheckViewTest,
                             public ::testing::WithParamInterface<std::string> {};

TEST_P(ServerCheckKindsTest, ColumnsShowWhatEachServerAnswered) {
  const std::string host = GetParam();
  if (host == "::1" && !Ipv6LoopbackWorks())
    GTEST_SKIP() << "no IPv6 loopback";
  VsftpdServer vsftpd(VsftpdServer::TOptions{.Host = host});
  SKIP_WITHOUT_VSFTPD(vsftpd);
  TempDir root;
  auto pyftpdlib = StartFtpServer(root.Path(), {}, host);
  ASSERT_TRUE(pyftpdlib && pyftpdlib->Running());
  // Accepts and says nothing for up to 5000 ms, longer than the default check limit of 1500 ms, so
  // it is the check that gives up first.
  LoopbackPeer silent([](PeerConnection& c) { c.ReadAll(5000); }, host);
  LoopbackPeer busy([](PeerConnection& c) { c.Send("421 Too many users, try later\r\n"); }, host);
  LoopbackPeer other([](PeerConnection& c) { c.Send("SSH-2.0-OpenSSH_9.2\r\n"); }, host);
  // One entry for each outcome. "closed" names a port nobody listens on, and "broken" opens a
  // bracket that it does not close, which makes its address unreadable.
  const std::string lines =
      "pyftpdlib " + HostPort(host, pyftpdlib->Port()) + " anon 64 plain\r\n" + "vsftpd " +
      HostPort(host, vsftpd.Port()) + " anon 64 \"with TLS\"\r\n" + "closed " +
      HostPort(host, UnusedPort(host)) + " anon 1 down\r\n" + "silent " +
      HostPort(host, silent.Port()) + " anon 1 mute\r\n" + "busy " + HostPort(host, busy.Port()) +
      " anon 1 full\r\n" + "other " + HostPort(host, other.Port()) + " anon 1 ssh\r\n" +
      "broken [" + host + " anon 1 typo\r\n";
  LoopbackPeer tracker(TrackerListing(lines), host);
  Create();
  Fetch(tracker, host);
  ASSERT_EQ(form->TrackerView->topLevelItemCount(), 7);
  ASSERT_TRUE(WaitFor([&] { return AllChecked(); }, 8000));

  const QString online = Row("pyftpdlib")->text(StatusColumn);
  // The number in between is a measured time and differs from run to run, so only the text around
  // it is compared.
  EXPECT_TRUE(online.startsWith("online ") && online.endsWith(" ms")) << online.toStdString();
  EXPECT_EQ(Row("pyftpdlib")->text(TlsColumn), "no");
  EXPECT_TRUE(Row("vsftpd")->text(StatusColumn).startsWith("online "));
  EXPECT_EQ(Row("vsftpd")->text(TlsColumn), "yes");
  const std::pair<const char*, const char*> others[] = {{"closed", "refused"},
                                                        {"silent", "no answer"},
                                                        {"busy", "busy"},
                                                        {"other", "not FTP"},
                                                        {"broken", "bad address"}};
  for (const auto& [name, status] : others) {
    EXPECT_EQ(Row(name)->text(StatusColumn), status) << name;
    // TLS stays empty, rather than "no", for a server that did not get as far as an FTP greeting
    // that welcomes the client.
    EXPECT_EQ(Row(name)->text(TlsColumn), "") << name;
  }
  // The columns keep their places: Status and TLS after Description.
  EXPECT_EQ(form->TrackerView->headerItem()->text(4), "Description");
  EXPECT_EQ(form->TrackerView->headerItem()->text(StatusColumn), "Status");
  EXPECT_EQ(form->TrackerView->headerItem()->text(TlsColumn), "TLS");
  EXPECT_EQ(Row("vsftpd")->text(4), "with TLS");

  // Sorted by status: online first, then the rest by what they said.
  form->TrackerViewColumnClick(StatusColumn);
  QStringList status = Column(StatusColumn);
  // Which of the two online rows comes first depends on the run, so both are tested by their
  // prefix alone.
  EXPECT_TRUE(status[0].startsWith("online ") && status[1].startsWith("online "));
  // This is a ranking and not alphabetical order, which would put "bad address" ahead of "busy".
  EXPECT_EQ(status.mid(2), (QStringList{"busy", "not FTP", "no answer", "refused", "bad address"}));
  // "yes" sorts ahead of "no", and both ahead of the rows with no TLS result.
  form->TrackerViewColumnClick(TlsColumn);
  EXPECT_EQ(form->TrackerView->topLevelItem(0)->text(0), "vsftpd");
  EXPECT_EQ(form->TrackerView->topLevelItem(1)->text(0), "pyftpdlib");
}

// Test names may hold only letters, digits and underscores, so the addresses cannot serve as names
// themselves.
INSTANTIATE_TEST_SUITE_P(Loopback, ServerCheckKindsTest, ::testing::Values("127.0.0.1", "::1"),
                         [](const auto& info) { return info.param == "::1" ? "Ipv6" : "Ipv4"; });

TEST_F(ServerCheckViewTest, EightAtOnceAndANewFetchCancelsTheChecksInFlight) {
  // Twelve peers against a limit of eight leave four checks waiting. With no greeting, the first
  // eight stay in flight.
  GreetingPeers silent(12, 0, "");
  LoopbackPeer first(TrackerListing(silent.Lines("mute")));
  // A check's own time-out far beyond the waits below: only the cancel can close them.
  Create(120000);
  Fetch(first);
  ASSERT_TRUE(WaitFor([&] { return silent.Open == 8; }));
  // The others wait their turn.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(silent.Accepted(), 8);

  LoopbackPeer busy([](PeerConnection& c) { c.Send("421 Busy\r\n"); });
  LoopbackPeer second(TrackerListing("busy " + HostPort("127.0.0.1", busy.Port()) + " a 1 b\r\n"));
  Fetch(second);
  ASSERT_TRUE(WaitFor([&] { return silent.Open == 0; }, 20000));
  ASSERT_TRUE(WaitFor([&] { return AllChecked(); }));
  EXPECT_EQ(Column(0), QStringList{"busy"});
  EXPECT_EQ(Column(StatusColumn), QStringList{"busy"});
  // The count has not moved since before the second fetch: the four checks still waiting were
  // dropped with the old list and did not start in the places that came free.
  EXPECT_EQ(silent.Accepted(), 8);
  EXPECT_EQ(silent.Most.load(), 8);
}

TEST_F(ServerCheckViewTest, ClosingTheWindowCancelsTheChecksInFlight) {
  GreetingPeers silent(3, 0, "");
  LoopbackPeer tracker(TrackerListing(silent.Lines("mute")));
  // Past the run's limit for a test: a close that waited for the checks' own
  // time-out would not come back in time.
  Create(300000);
  Fetch(tracker);
  ASSERT_TRUE(WaitFor([&] { return silent.Open == 3; }));
  form->close();
  form.reset();
  ASSERT_TRUE(WaitFor([&] { return silent.Open == 0; }, 20000));
  // The fallback "?" would show that nothing was stored; "1" means the window left the setting
  // written, with checks on.
  EXPECT_EQ(settings.ReadString("Options", "CheckServers", "?"), "1");
}

TEST_F(ServerCheckViewTest, TheSelectedRowStaysSelectedWhileResultsResort) {
  // The results come in at different times: the refusal almost at once, the online server after
  // 300 ms and the busy one after 700 ms. Each can move rows while one is selected.
  GreetingPeers slow(1, 300, "220 Ready\r\n");
  GreetingPeers slower(1, 700, "421 Busy\r\n");
  const std::string lines = "a-refused " + HostPort("127.0.0.1", UnusedPort()) + " x 1 d\r\n" +
                            slower.Lines("b-busy") + slow.Lines("c-online");
  LoopbackPeer tracker(TrackerListing(lines));
  Create();
  // Sorting by status is chosen before the fetch, so that arriving results reorder the view.
  form->TrackerViewColumnClick(StatusColumn);
  Fetch(tracker);
  // The pointer itself is compared at the end, so a re-sort has to move this item and may not
  // replace it with a new one.
  QTreeWidgetItem* chosen = Row("b-busy0");
  form->TrackerView->setCurrentItem(chosen);
  ASSERT_TRUE(WaitFor([&] { return AllChecked(); }, 5000));
  // The order is waited for separately, as the re-sort may follow the last status text a little
  // later.
  ASSERT_TRUE(WaitFor([&] { return Column(0).first() == "c-online0"; }, 1000));
  EXPECT_EQ(Column(0), (QStringList{"c-online0", "b-busy0", "a-refused"}));
  EXPECT_EQ(form->TrackerView->selectedItems(), QList<QTreeWidgetItem*>{chosen});
  EXPECT_EQ(form->TrackerView->currentItem(), chosen);
}

TEST_F(ServerCheckViewTest, ConnectingToAServerFoundDownStillTriesAndSaysWhatTheCheckSaw) {
  LoopbackPeer silent([](PeerConnection& c) { c.ReadAll(5000); });
  // Two connections reach this peer, the check's and then the login's. The second must be served
  // even if the script for the first is still reading.
  silent.SetConcurrent(true);
  LoopbackPeer tracker(
      TrackerListing("mute " + HostPort("127.0.0.1", silent.Port()) + " anon 1 d\r\n"));
  Create(500);
  Fetch(tracker);
  ASSERT_TRUE(WaitFor([&] { return AllChecked(); }, 3000));
  ASSERT_EQ(Row("mute")->text(StatusColumn), "no answer");
  form->TrackerView->setCurrentItem(Row("mute"));

  QStringList seen;
  QTimer watch;
  // The text stands only while the connection is being tried, so it is sampled every 50 ms and
  // searched afterwards.
  QObject::connect(&watch, &QTimer::timeout, [&] { seen << form->StatusText(); });
  watch.start(50);
  QString error;
  {
    // The answers are used in order: first the login dialog, which gets an address and is
    // accepted, then the error box that ends the failed attempt.
    ModalAnswers answers({[](QWidget* modal) {
                            auto* login = qobject_cast<TLoginForm*>(modal);
                            ASSERT_NE(login, nullptr);
                            login->EMailEdit->setText("user@example.org");
                            login->accept();
                          },
                          [&](QWidget* box) {
                            error = MessageBoxText(box);
                            PressButton(box, "OK");
                          }});
    form->RunHandler([&] { form->ConnectToSelected(); });
  }
  // One connection came from the check and one from the user's attempt, so the earlier "no answer"
  // did not block it.
  EXPECT_EQ(silent.Accepted(), 2);
  EXPECT_TRUE(seen.contains("Connecting to server (last check: no answer)"))
      << seen.join("|").toStdString();
  EXPECT_FALSE(error.isEmpty());
}

TEST_F(ServerCheckViewTest, ChecksCanBeTurnedOff) {
  GreetingPeers servers(2, 0, "220 Ready\r\n");
  LoopbackPeer tracker(TrackerListing(servers.Lines("s")));
  settings.WriteString("Options", "CheckServers", "0");
  Create();
  // Must come after Create, which stores an address of its own under the same key.
  settings.WriteString("Options", "Tracker", HostPort("127.0.0.1", tracker.Port()));
  // Start-up reads the setting and fetches the stored tracker's list.
  form->FormCreate();
  EXPECT_FALSE(form->CheckServers());
  ASSERT_EQ(form->TrackerView->topLevelItemCount(), 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // A condition that stays false makes WaitFor run for its full 100 ms, which gives a check
  // started by mistake a chance to show itself.
  WaitFor([] { return false; }, 100);
  EXPECT_EQ(servers.Accepted(), 0);
  EXPECT_EQ(Column(StatusColumn), (QStringList{"", ""}));
}

} // namespace
