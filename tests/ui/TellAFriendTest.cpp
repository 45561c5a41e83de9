/*
 * Runs the Help menu's mail command against a fake SMTP server on the loopback and checks the
 * dialogs, the bytes sent and the state of the window meanwhile. Create writes the server's port
 * to the settings and builds the window; Run queues the dialog answers and triggers the menu
 * command, with Fill answering the mail form and Read the message box after it. StateSampler
 * watches the window from a timer while the command processes events. LastFromName and
 * LastFromAddress are globals that outlive a window, so tests clear them to stay independent of
 * each other. The last two tests use the mail form without a main window or a server.
 */
#include "FakeSmtpServer.h"
#include "LoopbackPeer.h"
#include "QtHelpers.h"
#include "TempDir.h"
#include "doc/ApplicationTitle.h"

#include "platform/IniFile.h"
#include "ui/EMail.h"
#include "ui/Main.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// What the window looked like each time events were processed.
struct WindowState {
  QString status;
  bool enabled;
  Qt::CursorShape cursor;
};

// Takes a sample whenever the event loop gets to its timer. A state that comes and goes without
// events being processed in between leaves no sample.
class StateSampler {
public:
  // The form is kept by reference, so no events may run once it is gone while the sampler still
  // exists.
  explicit StateSampler(TMainForm& form) {
    QObject::connect(&FTimer, &QTimer::timeout, [this, &form] {
      Samples.push_back({form.StatusText(), form.isEnabled(), form.cursor().shape()});
    });
    // An interval of 0 makes the timer fire on each pass of the event loop, also in the nested
    // loops of modal dialogs.
    FTimer.start(0);
  }
  // The states seen while `status` was shown.
  std::vector<WindowState> While(const QString& status) const {
    // An empty result means that the status was never seen, so callers check for that before they
    // loop over the states.
    std::vector<WindowState> seen;
    for (const auto& sample : Samples)
      if (sample.status == status)
        seen.push_back(sample);
    return seen;
  }
  std::vector<WindowState> Samples;

private:
  // Declared after Samples and therefore destroyed first: the callback can not write to a vector
  // that is already gone.
  QTimer FTimer;
};

// The order is the user first, then the friend; an empty list of initializers leaves all four
// fields empty.
struct Entries {
  QString fromName, fromAddress, toName, toAddress;
};

// Fills the mail form and presses "Send!".
std::function<void(QWidget*)> Fill(const Entries& entries) {
  // The entries are copied, so the step does not depend on how long the caller's values live.
  return [entries](QWidget* widget) {
    auto* form = qobject_cast<TMailForm*>(widget);
    ASSERT_NE(form, nullptr);
    form->FromNameEdit->setText(entries.fromName);
    form->FromEdit->setText(entries.fromAddress);
    form->ToNameEdit->setText(entries.toName);
    form->ToEdit->setText(entries.toAddress);
    // Clicks the button instead of calling accept(), so the form's own handling of "Send!" runs
    // too.
    form->OKBtn->click();
  };
}

// Records a message box's text and closes it with OK.
std::function<void(QWidget*)> Read(QString& text) {
  // Unlike Fill, this keeps a reference: the caller's string must outlive the command that opens
  // the box.
  return [&text](QWidget* box) {
    // The text has to be read before the button is pressed, because that closes the box.
    text = MessageBoxText(box);
    PressButton(box, "OK");
  };
}

class TellAFriendTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetApplicationTitle("Quillfen Client");
    // A name left behind by an earlier test would appear in the mail form and move its first
    // focus.
    LastFromName.clear();
    LastFromAddress.clear();
  }

  // The settings are written before the window is built on them. The new window is built before
  // the assignment drops an old one, so a test that calls this twice resets form in between to
  // avoid having two.
  void Create(int mailPort) {
    settings.WriteString("Options", "Tracker", "");
    settings.WriteString("Options", "MailServer", "127.0.0.1");
    settings.WriteInteger("Options", "MailPort", mailPort);
    form = std::make_unique<TMainForm>(
        settings,
        TAppPaths{QString::fromStdString(ini), QString::fromStdString(dir.File("Downloads"))},
        QStringList());
  }

  // Runs the Help menu command while `steps` answer its dialogs; returns how
  // many were answered, and fails the test for any box beyond them.
  std::size_t Run(std::vector<std::function<void(QWidget*)>> steps) {
    // With Close, a box beyond the steps is closed and counted, so the command can end and the
    // test fails instead of hanging.
    ModalAnswers answers(std::move(steps), ModalAnswers::Extras::Close);
    // trigger() runs the command to its end, dialogs included, so both counts are final
    // afterwards.
    form->MenuAction("&Tell A Friend About Quillfen!")->trigger();
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which a function with a
    // result does not allow.
    EXPECT_EQ(answers.Extra(), 0) << "an unexpected box opened";
    return static_cast<std::size_t>(answers.Answered());
  }

  // The order of these members matters: the file's path needs the directory, the settings need the
  // path and the window uses the settings. Destruction goes the other way, so the window is gone
  // before what it uses.
  TempDir dir;
  std::string ini = dir.File("quillfen-client.ini");
  TIniFile settings{ini};
  std::unique_ptr<TMainForm> form;
};

TEST_F(TellAFriendTest, SendsTheLetterAndThanks) {
  FakeSmtpServer server;
  Create(server.Port());
  QString box;
  ASSERT_EQ(Run({Fill({"Ann Smith", "ann@example.test", "Bob", "bob@example.test"}), Read(box)}),
            2u);
  EXPECT_EQ(box, "Bob has been notified!\n\nThank you!");

  // Quit is the client's last command. Waiting for it makes sure that the commands and the letter
  // have arrived in full before they are read.
  ASSERT_TRUE(server.WaitForReceived("quit\r\n"));
  const std::string received = server.Received();
  // Searched as one string, so the recipient must follow the sender directly, each line ending in
  // CR LF.
  EXPECT_NE(received.find("mail from:<ann@example.test>\r\nrcpt to:<bob@example.test>\r\n"),
            std::string::npos);
  const std::string letter = server.Letter();
  EXPECT_TRUE(
      letter.starts_with("From: \"Ann Smith\" <ann@example.test>\r\n"
                         "To: \"Bob\" <bob@example.test>\r\n"
                         "Subject: Quillfen: Server/Client System for Windows95/98/NT\r\n"
                         "Reply-To: ann@example.test\r\n"
                         "Errors-To: ann@example.test\r\n"
                         "\r\n"
                         "Ann Smith wants you to try Quillfen!\r\n"
                         "\r\n"
                         "Quillfen is a server/client FTP system which uses tracker server\r\n"
                         "technology to make finding and using FTP servers quick and easy!\r\n"
                         "\r\n"))
      << letter;
  // A paragraph of four lines, a blank line and a signature of three indented lines.
  QStringList lines = QString::fromStdString(letter).split("\r\n");
  ASSERT_EQ(lines.size(), 20); // 19 lines and the empty rest after the last CR LF
  EXPECT_TRUE(lines[15].isEmpty());
  for (int i = 11; i < 15; ++i)
    EXPECT_FALSE(lines[i].isEmpty()) << i;
  // More than four characters means that there is text after the indent.
  for (int i = 16; i < 19; ++i)
    EXPECT_TRUE(lines[i].startsWith("    ") && lines[i].size() > 4) << i;
}

TEST_F(TellAFriendTest, BusyWhileSendingAndRestoredAfter) {
  FakeSmtpServer server;
  Create(server.Port());
  StateSampler sampler(*form);
  QString box;
  Run({Fill({"Ann", "ann@example.test", "Ann", "friend@example.test"}), Read(box)});
  EXPECT_EQ(box, "Ann has been notified!\n\nThank you!");

  for (const QString status : {"Connecting to mail server...", "Sending letter..."}) {
    SCOPED_TRACE(status.toStdString());
    auto busy = sampler.While(status);
    // Without a sample the loop below would pass without checking anything.
    ASSERT_FALSE(busy.empty());
    for (const auto& state : busy) {
      EXPECT_FALSE(state.enabled);
      EXPECT_EQ(state.cursor, Qt::WaitCursor);
    }
  }
  // While the box is up the window is usable again.
  ASSERT_FALSE(sampler.Samples.empty());
  // No events run from here on, so Samples does not grow and the reference stays valid.
  const WindowState& last = sampler.Samples.back();
  EXPECT_TRUE(last.status.isEmpty());
  EXPECT_TRUE(last.enabled);
  EXPECT_EQ(last.cursor, Qt::ArrowCursor);
}

TEST_F(TellAFriendTest, EmptyFieldsAreAccepted) {
  FakeSmtpServer server;
  Create(server.Port());
  QString box;
  Run({Fill({}), Read(box)});
  // The friend's name comes first in the message; without one the text begins with the space that
  // follows it.
  EXPECT_EQ(box, " has been notified!\n\nThank you!");
  ASSERT_TRUE(server.WaitForReceived("quit\r\n"));
  EXPECT_NE(server.Received().find("mail from:<>\r\nrcpt to:<>\r\n"), std::string::npos);
  EXPECT_TRUE(server.Letter().starts_with("From: \"\" <>\r\nTo: \"\" <>\r\n"));
}

// Any failure ends the command with the error box, the window restored and
// the client dropped without quit; the name and address are still kept.
TEST_F(TellAFriendTest, ErrorsRestoreTheWindow) {
  struct Case {
    const char* name;
    bool serverUp;
    QString message;
  };
  const Case cases[] = {
      {"recipient refused", true, "Mail cannot be sent to \"bob@example.test\""},
      {"no server", false, "Could not connect to SMTP server."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases run inside one test, so SetUp does not clear these between them.
    LastFromName.clear();
    LastFromAddress.clear();
    SmtpReplies replies;
    // Refuses the recipient after the connection and the sender have been accepted; it has no
    // effect in the case without a server.
    replies.Rcpt = "550 no such user\r\n";
    std::unique_ptr<FakeSmtpServer> server;
    if (c.serverUp)
      server = std::make_unique<FakeSmtpServer>(replies);
    Create(server ? server->Port() : UnusedPort());
    StateSampler sampler(*form);
    QString box;
    ASSERT_EQ(Run({Fill({"Ann", "ann@example.test", "Bob", "bob@example.test"}), Read(box)}), 2u);
    EXPECT_EQ(box.toStdString(), c.message.toStdString());
    EXPECT_FALSE(sampler.While("Connecting to mail server...").empty());
    // This status belongs to the time after connecting: it must show up when the server is there
    // and must not when the connection fails.
    EXPECT_EQ(!sampler.While("Sending letter...").empty(), c.serverUp);
    for (const auto& state : sampler.Samples) {
      // Samples without a status come from before or after the exchange, when the window is free,
      // so they are left out.
      if (!state.status.isEmpty()) {
        EXPECT_TRUE(!state.enabled && state.cursor == Qt::WaitCursor) << state.status.toStdString();
      }
    }
    ASSERT_FALSE(sampler.Samples.empty());
    EXPECT_TRUE(sampler.Samples.back().enabled);
    EXPECT_EQ(sampler.Samples.back().cursor, Qt::ArrowCursor);
    EXPECT_TRUE(form->StatusText().isEmpty());
    EXPECT_EQ(LastFromName, "Ann");
    EXPECT_EQ(LastFromAddress, "ann@example.test");
    if (server) {
      // The server sees the connection end without a quit.
      EXPECT_FALSE(server->WaitForReceived("quit", 300));
      // No further waiting is needed, as the 300 ms before have given a late command time to
      // arrive.
      EXPECT_FALSE(server->WaitForReceived("data", 0));
    }
    // Drops this case's window before the next Create and before its server goes away.
    form.reset();
  }
}

// A line break in a field could add a command or a header line: nothing is
// sent and the error says why.
TEST_F(TellAFriendTest, LineBreakInAFieldIsRefused) {
  FakeSmtpServer server;
  Create(server.Port());
  QString box;
  Run({[](QWidget* widget) {
         auto* mail = qobject_cast<TMailForm*>(widget);
         ASSERT_NE(mail, nullptr);
         mail->FromNameEdit->setText("Ann");
         mail->FromEdit->setText("ann@example.test");
         mail->ToNameEdit->setText("Bob\r\nBcc: everyone@example.test");
         mail->ToEdit->setText("bob@example.test");
         mail->OKBtn->click();
       },
       Read(box)});
  EXPECT_EQ(box, "Line breaks are not allowed in your friend's name.");
  // The fields are checked before connecting: the server has not accepted a single connection.
  EXPECT_EQ(server.Accepted(), 0);
  EXPECT_TRUE(form->isEnabled());
}

TEST_F(TellAFriendTest, SecondUseShowsTheUserAgainAndFocusesTheFriend) {
  FakeSmtpServer server;
  Create(server.Port());
  QString box;
  Run({Fill({"Ann", "ann@example.test", "Bob", "bob@example.test"}), Read(box)});
  ASSERT_TRUE(server.WaitForReceived("quit\r\n"));

  QStringList shown;
  bool focusOnFriend = false;
  // One step is enough here, since cancelling opens no message box.
  ASSERT_EQ(Run({[&](QWidget* widget) {
              auto* second = qobject_cast<TMailForm*>(widget);
              ASSERT_NE(second, nullptr);
              shown << second->FromNameEdit->text() << second->FromEdit->text()
                    << second->ToNameEdit->text() << second->ToEdit->text();
              focusOnFriend = second->focusWidget() == second->ToNameEdit;
              second->CancelBtn->click();
            }}),
            1u);
  EXPECT_EQ(shown, QStringList({"Ann", "ann@example.test", "", ""}));
  EXPECT_TRUE(focusOnFriend);
  // Cancel ends the command without a message (Run checks) and without a connection.
  EXPECT_EQ(server.Accepted(), 1);
}

TEST(MailFormTest, CaptionButtonsAndTabOrder) {
  TMailForm form;
  EXPECT_EQ(form.windowTitle(), "Tell A Friend About Quillfen!");
  EXPECT_EQ(form.size(), QSize(401, 168));
  EXPECT_EQ(form.OKBtn->text(), "Send!");
  EXPECT_TRUE(form.OKBtn->isDefault());
  EXPECT_EQ(form.CancelBtn->text(), "Cancel");
  QStringList labels;
  // The numbers do not follow the layout; this order gives the two captions of the user and then
  // the two of the friend.
  for (QLabel* label : {form.Label4, form.Label1, form.Label5, form.Label2})
    labels << label->text();
  EXPECT_EQ(
      labels,
      QStringList({"Your Name:", "Your E-Mail Address:", "Friend's Name:", "Friend's E-Mail:"}));
  EXPECT_TRUE(form.Label3->text().startsWith("Telling other about Quillfen helps"));
  // Whatever face stands in for the designed one, no text is cut off.
  EXPECT_LE(form.Label3->heightForWidth(form.Label3->width()), form.Label3->height());
  // The captions of the two name fields must end before the column where Label1 begins, or they
  // would run into the address captions.
  for (QLabel* left : {form.Label4, form.Label5})
    EXPECT_LT(left->geometry().right(), form.Label1->x()) << left->text().toStdString();
  const QWidget* order[] = {form.FromNameEdit, form.FromEdit, form.ToNameEdit,
                            form.ToEdit,       form.OKBtn,    form.CancelBtn};
  // The chain holds every widget of the window, labels too, so nothing may sit between two
  // neighbours. Six widgets give five pairs; the chain is a ring, and where it goes after Cancel
  // is not checked.
  for (std::size_t i = 0; i + 1 < std::size(order); ++i)
    EXPECT_EQ(order[i]->nextInFocusChain(), order[i + 1]) << i;
}

// The focus goes to the first of the user's fields that is empty, else to the
// friend's name; Cancel leaves the outputs alone.
TEST(MailFormTest, FocusRuleAndCancel) {
  struct Case {
    QString name, address;
    const char* focus;
  };
  const Case cases[] = {
      {"", "", "FromNameEdit"},
      {"Ann", "", "FromEdit"},
      {"", "ann@example.test", "FromNameEdit"},
      {"Ann", "ann@example.test", "ToNameEdit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.focus);
    LastFromName = c.name;
    LastFromAddress = c.address;
    QString focus;
    ModalAnswers answers({[&](QWidget* widget) {
                           auto* form = qobject_cast<TMailForm*>(widget);
                           ASSERT_NE(form, nullptr);
                           // Without a focused widget the name stays empty and the comparison
                           // below reports it.
                           if (QWidget* focused = form->focusWidget())
                             focus = focused->objectName();
                           // Typed before cancelling, so that the check of the outputs would
                           // notice a value being passed on.
                           form->ToNameEdit->setText("typed");
                           form->reject();
                         }},
                         ModalAnswers::Extras::Close);
    QString fromName = "kept", fromAddress = "kept", toName = "kept", toAddress = "kept";
    EXPECT_FALSE(AskTellAFriend(fromName, fromAddress, toName, toAddress));
    EXPECT_EQ(answers.Answered(), 1);
    EXPECT_EQ(focus, c.focus);
    EXPECT_EQ(QStringList({fromName, fromAddress, toName, toAddress}),
              QStringList({"kept", "kept", "kept", "kept"}));
    EXPECT_EQ(LastFromName, c.name);
  }
  // This test has no fixture to reset the globals, so it leaves them empty itself.
  LastFromName.clear();
  LastFromAddress.clear();
}

} // namespace
