// IPv6 address texts in every place the window reads or writes a host and
// port: the tracker setting and its reply lines, the unlisted-server dialog,
// the caption, shortcut files and ftp:// URLs. Fake tracker and FTP server
// on ::1.
#include "BrowseFixture.h"
#include "FakeFtpServer.h"

#include "doc/Doc.h"
#include "ui/Server.h"

#include <QClipboard>

namespace {

// Each test calls Start itself, because the tracker setting has to be stored before the window is
// created. SetUp only prepares the two peers on ::1 and the bracketed texts that point at them.
class AddressTest : public ::testing::Test {
protected:
  void SetUp() override {
    // A skip here leaves out the test body but not TearDown, which then finds no window.
    if (!Ipv6LoopbackWorks())
      GTEST_SKIP() << "this machine has no IPv6 loopback";
    QCoreApplication::setApplicationName("Quillfen Client");
    ftp = std::make_unique<FakeFtpServer>("::1");
    ftp->AddFile("/pub/f.txt", "file");
    // The brackets keep the address's own colons apart from the one before the port: port 40000
    // gives [::1]:40000.
    server = QString("[::1]:%1").arg(ftp->Port());
    // The handler takes its own copy of the row, since it first runs when a window connects, after
    // SetUp has returned and its locals are gone.
    const std::string row = "srv " + server.toStdString() + " anon 1 x\r\n";
    tracker = std::make_unique<LoopbackPeer>(
        [row](PeerConnection& connection) {
          connection.ReadLine(3000);
          connection.Send("201 servers\r\n" + row + "201\r\n");
        },
        "::1");
    trackerAddress = QString("[::1]:%1").arg(tracker->Port());
  }
  void TearDown() override {
    if (form)
      form->Disconnect();
  }

  // Leaves the window as after a program start. The setting and the short time-outs come before
  // FormCreate, because the tracker row is expected as soon as this returns.
  void Start(const QString& trackerSetting) {
    settings.WriteString("Options", "Tracker", trackerSetting.toStdString());
    form = std::make_unique<TMainForm>(
        settings,
        TAppPaths{QString::fromStdString(ini), QString::fromStdString(dir.File("Downloads"))},
        QStringList());
    form->SetTimeouts({.TrackerRead = 2, .TrackerList = 3, .Response = 2});
    form->FormCreate();
  }

  // The login holds the bare address and a numeric port; the brackets belong to the text form
  // only. A row in the list shows that the data connection worked over IPv6 too.
  void ExpectConnectedToTheServer() {
    EXPECT_TRUE(form->FTPClient().Connected());
    EXPECT_EQ(form->FTPClient().Login.Host, "::1");
    EXPECT_EQ(form->FTPClient().Login.Port, static_cast<uint32_t>(ftp->Port()));
    EXPECT_GT(FileRowCount(*form), 0);
  }

  // The address is captured by value because the answer runs later, when the dialog opens.
  static std::function<void(QWidget*)> TypeServer(const QString& address) {
    return [address](QWidget* modal) {
      auto* connect = qobject_cast<TConnectForm*>(modal);
      ASSERT_NE(connect, nullptr) << "expected the connect dialog";
      connect->ServerEdit->setText(address);
      connect->accept();
    };
  }

  std::unique_ptr<FakeFtpServer> ftp;
  std::unique_ptr<LoopbackPeer> tracker;
  QString server;
  QString trackerAddress;
  // The order of these members counts: ini takes its path from dir, settings opens ini and the
  // window is built on settings. Destruction runs backwards, so the window goes first.
  TempDir dir;
  std::string ini = dir.File("quillfen-client.ini");
  TIniFile settings{ini};
  std::unique_ptr<TMainForm> form;
};

// The tracker setting, its reply line, the caption, a shortcut written and
// read back, and the setting saved at exit, all in the bracket form.
TEST_F(AddressTest, TrackerRowShortcutAndCaptionInTheBracketForm) {
  Start(trackerAddress);
  EXPECT_EQ(tracker->Accepted(), 1);
  EXPECT_EQ(form->TrackerAddress(), trackerAddress);
  ASSERT_EQ(form->TrackerView->topLevelItemCount(), 1);
  EXPECT_EQ(form->TrackerView->topLevelItem(0)->text(1), server);
  form->TrackerView->setCurrentItem(form->TrackerView->topLevelItem(0));

  {
    ModalAnswers answers({LoginAnonymously("me@example.org")});
    form->RunHandler([&] { form->TrackerViewDblClick(); });
    ASSERT_EQ(answers.Answered(), 1);
  }
  ExpectConnectedToTheServer();
  EXPECT_EQ(form->windowTitle(), "Quillfen Client - (connected to " + server + ")");

  const QString path = QString::fromStdString(dir.File("srv.qvl"));
  form->TrackerView->setFocus();
  ASSERT_TRUE(form->Doc->SaveToFile(path));
  // The whole text is compared, so a changed line end, an extra key or a bracket lost in writing
  // fails.
  EXPECT_EQ(ReadWholeFile(path.toStdString()),
            "[Shortcut]\r\nName=srv\r\nAddress=" + server.toStdString() +
                "\r\nTrackerAddress=" + trackerAddress.toStdString() + "\r\n");

  // Without this the checks below could pass on the connection made from the tracker row.
  form->Disconnect();
  {
    ModalAnswers answers({LoginAnonymously("me@example.org")});
    form->Doc->OpenFile(path);
    ASSERT_EQ(answers.Answered(), 1);
  }
  ExpectConnectedToTheServer();
  form->close();
  EXPECT_EQ(settings.ReadString("Options", "Tracker", "?"), trackerAddress.toStdString());
}

TEST_F(AddressTest, UnlistedServerDialogTakesTheBracketFormAndRefusesHalfOfIt) {
  Start("");
  {
    // The answers are used in the order of the dialogs: address first, then login.
    ModalAnswers answers({TypeServer(server), LoginAnonymously("me@example.org")});
    form->TriggerShortcut(form->MenuAction("Connect to &Unlisted Server..."));
    ASSERT_EQ(answers.Answered(), 2);
  }
  ExpectConnectedToTheServer();
  form->Disconnect();

  // The closing bracket is missing, so nothing tells where the address ends and the port begins.
  const QString broken = QString("[::1:%1").arg(ftp->Port());
  QString box;
  {
    ModalAnswers answers({TypeServer(broken), RecordBox(box)});
    form->TriggerShortcut(form->MenuAction("Connect to &Unlisted Server..."));
    EXPECT_EQ(answers.Answered(), 2) << "no login dialog for an address that cannot be read";
  }
  EXPECT_EQ(box, "Invalid address \"" + broken +
                     "\": brackets must enclose an IPv6 address, as in [2001:db8::1]:21.");
  EXPECT_FALSE(form->FTPClient().Connected());
}

TEST_F(AddressTest, UrlsCarryTheBracketForm) {
  Start("");
  QApplication::clipboard()->setText("ftp://" + server + "/pub/");
  {
    // The list of answers is empty because connecting from a URL is expected to ask nothing.
    ModalAnswers answers({});
    form->TriggerShortcut(form->MenuAction("Paste URL from Cli&pboard"));
  }
  ExpectConnectedToTheServer();
  EXPECT_EQ(form->FTPClient().GetCurrentDir(), "/pub");
  EXPECT_EQ(form->windowTitle(), "Quillfen Client - (connected to " + server + ")");
  ASSERT_TRUE(SelectFile(*form, "f.txt"));
  form->FilesList->setFocus();
  form->TriggerShortcut(form->MenuAction("&Copy URL to Clipboard"));
  // The copied URL joins the server, the current folder and the selected name, so it also shows
  // that the pasted folder was entered.
  EXPECT_EQ(QApplication::clipboard()->text(), "ftp://" + server + "/pub/f.txt");
}

} // namespace
