// The browsing connection over TLS (Debian's vsftpd): the status bar's
// encryption section, and the certificate dialog's answers.
#include "ErrorOf.h"
#include "FileRows.h"
#include "QtHelpers.h"
#include "TempDir.h"
#include "VsftpdServer.h"

#include "net/FTPSocket.h"
#include "net/TextTokens.h"
#include "platform/IniFile.h"
#include "ui/Main.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QMessageBox>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using TCertificate = VsftpdServer::TCertificate;

class TlsBrowseTest : public ::testing::Test {
protected:
  // Call this after the server is up, since the port and the CA file come from it. The settings
  // are written before the window is built and FormCreate runs. "require" is the default, so a
  // test that accepts a plain connection has to pass "auto".
  void Start(const VsftpdServer& server, const std::string& encryption = "require") {
    QCoreApplication::setApplicationName("Quillfen Client");
    settings.WriteString("Options", "Tracker", "");
    settings.WriteString("Options", "Encryption", encryption);
    settings.WriteString("Options", "CAFile", server.Certificates().CaFile());
    key = "127.0.0.1:" + std::to_string(server.Port());
    port = server.Port();
    form = std::make_unique<TMainForm>(
        settings,
        TAppPaths{QString::fromStdString(ini), QString::fromStdString(dir.File("Downloads"))},
        QStringList());
    form->SetTimeouts({.Response = 3});
    form->FormCreate();
  }
  void TearDown() override {
    // A test that skips for want of vsftpd does so before Start, and then there is no window to
    // disconnect.
    if (form)
      form->Disconnect();
  }

  // Turns the outcome into text, "(no error)" on success, so a test can compare it with a message
  // directly.
  std::string Connect() {
    return ErrorOf([&] {
      form->ConnectToServer("127.0.0.1", port, VsftpdServer::LocalUser, VsftpdServer::LocalPass);
    });
  }
  // Gives an empty string when no fingerprint is stored for this server.
  std::string Stored() const { return settings.ReadString("Trusted Certificates", key, ""); }

  TempDir dir;
  std::string ini = dir.File("quillfen-client.ini");
  TIniFile settings{ini};
  std::unique_ptr<TMainForm> form;
  std::string key;
  int port = 0;
};

QStringList Buttons(QWidget* box) {
  QStringList texts;
  for (QAbstractButton* button : box->findChildren<QAbstractButton*>())
    texts << button->text();
  // Sorted, because the order of the buttons in a message box depends on the platform's style.
  texts.sort();
  return texts;
}

TEST_F(TlsBrowseTest, StatusBarShowsTheVersionWhileConnected) {
  VsftpdServer server;
  SKIP_WITHOUT_VSFTPD(server);
  WriteWholeFile(server.LocalDir() + "/secret.txt", "x");
  Start(server);
  EXPECT_EQ(form->EncryptionStatus(), "");
  ASSERT_EQ(Connect(), "(no error)");
  // The exact version is expected, so both ends must have agreed on TLS 1.3.
  EXPECT_EQ(form->EncryptionStatus(), "Encrypted (TLS 1.3)");
  EXPECT_EQ(FileNames(*form), (QStringList{"..", "secret.txt"}));
  form->Disconnect();
  EXPECT_EQ(form->EncryptionStatus(), "");
}

TEST_F(TlsBrowseTest, AutoAgainstAServerWithoutTlsShowsNotEncrypted) {
  VsftpdServer server({.Tls = false});
  SKIP_WITHOUT_VSFTPD(server);
  Start(server, "auto");
  ASSERT_EQ(Connect(), "(no error)");
  // Under "auto" a server without TLS is still used, and the status bar says so instead of staying
  // empty as it does without a connection.
  EXPECT_EQ(form->EncryptionStatus(), "Not encrypted");
}

// The commands vsftpd logged, in order ("USER anonymous", ...).
std::vector<std::string> LoggedCommands(const VsftpdServer& server) {
  const std::string marker = "FTP command: Client \"" + server.Host() + "\", \"";
  const std::string log = server.Log();
  std::vector<std::string> commands;
  for (std::size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at)) {
    // Moves past the marker to the command's first letter. The text up to the next quote is the
    // command, and the next search starts from here, so the same entry is not found twice.
    at += marker.size();
    commands.push_back(log.substr(at, log.find('"', at) - at));
  }
  return commands;
}

// Each command is a round trip: a server that lets the anonymous user in at
// USER (no_anon_password) and has no TLS gets five to the listing of "/":
// FEAT before the log-in, asked once per login in a run of the program,
// lists no AUTH TLS, so "auto" does not ask for it. A later connection gets
// five to the listing of a folder. With the connect, the greeting, the data
// connection and the 226 after it, that is nine round trips from the first
// SYN to the 226.
TEST_F(TlsBrowseTest, AUrlAgainstAServerWithoutTlsTakesFiveCommandsToItsListing) {
  VsftpdServer server({.Tls = false});
  SKIP_WITHOUT_VSFTPD(server);
  std::filesystem::create_directories(server.AnonDir() + "/pub/docs");
  WriteWholeFile(server.AnonDir() + "/pub/docs/a.txt", "a");
  Start(server, "auto");
  form->OpenURL(QString("ftp://127.0.0.1:%1/").arg(port));
  EXPECT_EQ(FileNames(*form), (QStringList{"pub", "upload"}));
  // Compares the whole log, so an extra command anywhere before the listing fails the test too.
  EXPECT_EQ(LoggedCommands(server),
            (std::vector<std::string>{"FEAT", "USER anonymous", "PWD", "EPSV", "LIST"}));
  form->Disconnect();
  form->OpenURL(QString("ftp://127.0.0.1:%1/pub/docs/").arg(port));
  EXPECT_EQ(FileNames(*form), (QStringList{"..", "a.txt"}));
  // The features are remembered for the run: the second log-in does not ask again.
  std::vector<std::string> commands = LoggedCommands(server);
  // Guards the iterator arithmetic below: end() - 6 needs at least six entries.
  ASSERT_GE(commands.size(), 6u);
  // The log still holds the first connection's five commands, so only the end is compared: the
  // QUIT from Disconnect and the five of the second login, where CWD has taken the place of FEAT.
  EXPECT_EQ(
      std::vector<std::string>(commands.end() - 6, commands.end()),
      (std::vector<std::string>{"QUIT", "USER anonymous", "CWD /pub/docs", "PWD", "EPSV", "LIST"}));
}

TEST_F(TlsBrowseTest, RequireAgainstAServerWithoutTlsFailsClearly) {
  VsftpdServer server({.Tls = false});
  SKIP_WITHOUT_VSFTPD(server);
  Start(server, "require");
  EXPECT_EQ(Connect(), "The server does not offer encryption (it refused AUTH TLS), and the "
                       "settings require it: nothing more was sent\r" +
                           FormatHostPort("127.0.0.1", static_cast<int>(server.Port())));
  // The refusal must leave no plain connection open behind the error.
  EXPECT_FALSE(form->FTPClient().Connected());
  EXPECT_EQ(form->EncryptionStatus(), "");
}

// One answer to the certificate dialog and what has to follow from it. Connects and Stored are
// separate because "Connect Once" connects without storing anything.
struct DialogCase {
  const char* Name;
  bool ChangedBefore; // another fingerprint was stored for the server
  const char* Button;
  bool Connects;
  bool Stored;
};

class TlsCertificateDialogTest : public TlsBrowseTest,
                                 public testing::WithParamInterface<DialogCase> {};

TEST_P(TlsCertificateDialogTest, TheAnswerDecidesAndIsRemembered) {
  const DialogCase& c = GetParam();
  VsftpdServer server({.Certificate = TCertificate::SelfSigned});
  SKIP_WITHOUT_VSFTPD(server);
  // The self-signed server presents OtherCert, so this is the fingerprint the dialog must show and
  // a lasting trust must store.
  const std::string fingerprint = TestCertificates::Fingerprint(server.Certificates().OtherCert());
  // Written with the server's port and not with key, which is still empty until Start sets it.
  if (c.ChangedBefore)
    settings.WriteString("Trusted Certificates", "127.0.0.1:" + std::to_string(server.Port()),
                         "00:11:22");
  Start(server);

  QString caption, text;
  QStringList buttons;
  ModalAnswers answers({[&](QWidget* box) {
    // Everything is read before the button is pressed, because that closes the box.
    caption = box->windowTitle();
    text = MessageBoxText(box);
    buttons = Buttons(box);
    PressButton(box, c.Button);
  }});
  std::string error = Connect();
  // Stops here if no dialog came, as the strings checked below would then be empty.
  ASSERT_EQ(answers.Answered(), 1);
  if (c.ChangedBefore) {
    EXPECT_EQ(caption, "Certificate Changed");
    EXPECT_TRUE(text.contains("has changed since you trusted it")) << text.toStdString();
    // A changed certificate offers no "Connect Once": the choice is to replace the stored
    // fingerprint or to cancel.
    EXPECT_EQ(buttons, (QStringList{"Cancel", "Trust New Certificate"}));
  } else {
    EXPECT_EQ(caption, "Certificate Not Trusted");
    EXPECT_EQ(buttons, (QStringList{"Cancel", "Connect Once", "Trust Always"}));
  }
  // Subject and issuer are the same, as is the rule for a self-signed certificate.
  for (const char* part : {"Reason: self-signed certificate", "Subject: O=Somebody Else",
                           "Issuer: O=Somebody Else", "Valid from: ", "Valid until: "})
    EXPECT_TRUE(text.contains(part)) << part << " in " << text.toStdString();
  EXPECT_TRUE(text.contains("SHA-256 fingerprint: " + QString::fromStdString(fingerprint)));

  EXPECT_EQ(form->FTPClient().Connected(), c.Connects);
  EXPECT_EQ(error, c.Connects
                       ? "(no error)"
                       : "Connection closed: the certificate of " + key + " was not trusted");
  // Three results are possible: the new fingerprint after a lasting trust, the old "00:11:22" when
  // a change was cancelled, and nothing after "Connect Once" or a cancelled first contact.
  EXPECT_EQ(Stored(), c.Stored ? fingerprint : (c.ChangedBefore ? "00:11:22" : ""));
  // After a cancel there is no connection whose status or second login could be checked.
  if (!c.Connects)
    return;
  EXPECT_EQ(form->EncryptionStatus(), "Encrypted (TLS 1.3)");
  // Trusted now, for good or for this run: no second question.
  form->Disconnect();
  // A repeated question would be closed and counted here. After "Connect Once" nothing is stored,
  // so the window itself must remember the answer.
  ModalAnswers none({}, ModalAnswers::Extras::Close);
  EXPECT_EQ(Connect(), "(no error)");
  EXPECT_EQ(none.Extra(), 0);
}

// The last argument names each case by its Name field. GoogleTest accepts only letters, digits and
// underscores there, which is why Name is kept apart from the button's text with its spaces.
INSTANTIATE_TEST_SUITE_P(
    Answers, TlsCertificateDialogTest,
    testing::Values(DialogCase{"TrustAlways", false, "Trust Always", true, true},
                    DialogCase{"ConnectOnce", false, "Connect Once", true, false},
                    DialogCase{"Cancel", false, "Cancel", false, false},
                    DialogCase{"ChangedTrustNew", true, "Trust New Certificate", true, true},
                    DialogCase{"ChangedCancel", true, "Cancel", false, false}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
