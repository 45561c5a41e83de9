#include "BrowseFixture.h"
#include "KeyringSession.h"
#include "ScopedEnv.h"

#include "net/Keyring.h"
#include "queue/TransferQueue.h"
#include "ui/SiteManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>

namespace {

class SitesTest : public BrowseFixture {
protected:
  // The site carries no password, so it has to come from the login box or the keyring. Two calls
  // give equal logins, which lets a test build the keyring key from a fresh copy instead of the
  // site read from the file.
  TSite AliceSite(bool remember) const {
    TSite site;
    site.Name = "Alice's files";
    site.Login.Host = "127.0.0.1";
    site.Login.Port = static_cast<uint32_t>(Port);
    site.Login.Kind = TLoginKind::Named;
    site.Login.User = "alice";
    site.Login.Encryption = TEncryption::Off;
    site.RememberPassword = remember;
    return site;
  }

  // Neither the settings file nor the site file holds the password.
  void ExpectNoPasswordInFiles() const {
    // Looks for "secret", the password the tests type when a login is to succeed; npos means that
    // it occurs nowhere in the text.
    EXPECT_EQ(ReadWholeFile(ini).find("secret"), std::string::npos);
    EXPECT_EQ(ReadWholeFile(form->SitesFile().toStdString()).find("secret"), std::string::npos);
  }
};

// The Login box's second showing after a refusal.
std::function<void(QWidget*)> RetryWith(const QString& password, QString& refusal, QString& caption,
                                        QString& keptName) {
  // The password is copied because the caller's argument may be a temporary that is gone before
  // the box opens. The three strings are references and must outlive the login call.
  return [&, password](QWidget* modal) {
    auto* login = qobject_cast<TLoginForm*>(modal);
    ASSERT_NE(login, nullptr) << "expected the login dialog again";
    caption = login->windowTitle();
    // The label may be null. The text then stays empty and the test's startsWith check fails,
    // instead of the lambda crashing here.
    refusal = login->RefusalLabel ? login->RefusalLabel->text() : QString();
    keptName = login->NameEdit->text();
    EXPECT_TRUE(login->UserCheck->isChecked());
    // The box comes back with the refused password still in it, so the user can correct it rather
    // than type it again.
    EXPECT_EQ(login->PassEdit->text(), "wrong");
    login->PassEdit->setText(password);
    login->accept();
  };
}

} // namespace

TEST_F(SitesTest, AWrongPasswordOpensTheLoginBoxAgainWithTheServersWords) {
  QString refusal, caption, keptName;
  ModalAnswers answers(
      {LoginAs("alice", "wrong"), RetryWith("secret", refusal, caption, keptName)});
  form->LoginAndConnect("127.0.0.1", Port);
  EXPECT_EQ(answers.Answered(), 2);
  EXPECT_EQ(caption, QString("Login - 127.0.0.1:%1").arg(Port));
  EXPECT_TRUE(refusal.startsWith("The server refused: 530")) << refusal.toStdString();
  EXPECT_EQ(keptName, "alice");
  ASSERT_TRUE(form->FTPClient().Connected());
  EXPECT_EQ(Names(), QStringList({"private.txt"}));
  ASSERT_FALSE(form->RecentServers().empty());
  // The entry holds the address with its port and the kind of login, but not the user's name.
  EXPECT_EQ(form->RecentServers().front(),
            (TRecentServer{"127.0.0.1:" + std::to_string(Port), TLoginKind::Named}));
  ExpectNoPasswordInFiles();
}

TEST_F(SitesTest, CancelAfterARefusalEndsTheLogin) {
  ModalAnswers answers({LoginAs("alice", "wrong"), [](QWidget* modal) {
                          auto* login = qobject_cast<TLoginForm*>(modal);
                          ASSERT_NE(login, nullptr);
                          login->reject();
                        }});
  form->LoginAndConnect("127.0.0.1", Port);
  EXPECT_EQ(answers.Answered(), 2);
  EXPECT_FALSE(form->FTPClient().Connected());
  // The refused attempt alone must not enter the address in the list; in the test above it is
  // there once the second password is accepted.
  EXPECT_TRUE(form->RecentServers().empty());
}

TEST_F(SitesTest, ASiteOpensItsFolderAndKeepsItsDataConnectionMode) {
  TSite site;
  site.Name = "Public files";
  site.Login.Host = "127.0.0.1";
  site.Login.Port = static_cast<uint32_t>(Port);
  // Set against the Options on purpose: with equal values the check below could not tell whose
  // setting was used.
  site.Login.Passive = false;
  site.RemoteFolder = "pub";
  site.LocalFolder = dir.File("site downloads");
  site.Transfers = 1;
  ModalAnswers none({});
  form->ConnectToSite(site);
  ASSERT_TRUE(form->FTPClient().Connected());
  EXPECT_FALSE(form->FTPClient().Login.Passive); // the Options say passive
  // The ".." shows that the site opened below the root, in "pub", which was given without a
  // leading slash.
  EXPECT_EQ(Names(), QStringList({"..", "docs", "file.zip"}));
  EXPECT_EQ(form->DefaultLocalName("file.zip"),
            QString::fromStdString(dir.File("site downloads") + "/file.zip"));
  // The site's one transfer at a time holds for its jobs whatever the Options say.
  EXPECT_EQ(form->Queue().LoginLimit(form->FTPClient().Login), 1);
}

TEST_F(SitesTest, AServerOfASiteLogsInWithTheSitesUser) {
  TSiteList::Write(form->SitesFile().toStdString(), {AliceSite(false)});
  StartWindow(); // reads the file at its start
  ASSERT_EQ(form->Sites().size(), 1u);
  QString shownName;
  ModalAnswers answers({[&](QWidget* modal) {
    auto* login = qobject_cast<TLoginForm*>(modal);
    ASSERT_NE(login, nullptr);
    // LoginAndConnect gets only a host and a port. The name can be filled in because a site in the
    // list has the same address.
    shownName = login->NameEdit->text();
    EXPECT_TRUE(login->UserCheck->isChecked());
    // With the name known, only the password is left to type, so the focus starts there.
    EXPECT_EQ(login->focusWidget(), login->PassEdit);
    login->PassEdit->setText("secret");
    login->accept();
  }});
  form->LoginAndConnect("127.0.0.1", Port);
  EXPECT_EQ(shownName, "alice");
  EXPECT_EQ(Names(), QStringList({"private.txt"}));
}

TEST_F(SitesTest, TheSiteManagerEditsNamesAndFieldsAndRefusesBadNames) {
  std::vector<TSite> saved;
  ModalAnswers answers({[&](QWidget* modal) {
    auto* manager = qobject_cast<TSiteManagerForm*>(modal);
    ASSERT_NE(manager, nullptr);
    manager->NewButton->click();
    // The brackets keep the colons of the IPv6 address apart from the one before the port: the
    // site gets the host "::1" and the port 2121.
    manager->AddressEdit->setText("[::1]:2121");
    manager->UserRadio->setChecked(true);
    manager->UserEdit->setText("jörg");
    manager->EncryptionCombo->setCurrentIndex(1);
    manager->PassiveCheck->setChecked(false);
    manager->RemoteFolderEdit->setText("/pub/My Music");
    manager->TransfersSpin->setValue(3);
    manager->RememberCheck->setChecked(true);
    EXPECT_TRUE(manager->RenameSelected("Büro Server"));
    // The copy becomes the selected entry, so the two renames and the deletion that follow act on
    // it and not on "Büro Server".
    manager->DuplicateButton->click();
    // Names are compared without regard to case, also for the letter ü, so "büro server" collides
    // with the original "Büro Server".
    EXPECT_FALSE(manager->RenameSelected("büro server"));
    EXPECT_TRUE(manager->ProblemLabel->text().contains("exists already"));
    EXPECT_FALSE(manager->RenameSelected("a]b"));
    EXPECT_EQ(manager->ProblemLabel->text(), "A site name may not hold \"]\".");
    // Removes the copy, which leaves exactly the one site checked after the dialog.
    manager->DeleteButton->click();
    manager->CloseButton->click();
  }});
  form->SiteManager1Click();
  EXPECT_EQ(answers.Answered(), 1);
  ASSERT_EQ(form->Sites().size(), 1u);
  const TSite& site = form->Sites()[0];
  EXPECT_EQ(site.Name, "Büro Server");
  EXPECT_EQ(site.Login.Host, "::1");
  EXPECT_EQ(site.Login.Port, 2121u);
  EXPECT_EQ(site.Login.Kind, TLoginKind::Named);
  EXPECT_EQ(site.Login.User, "jörg");
  EXPECT_EQ(site.Login.Encryption, TEncryption::Require);
  EXPECT_FALSE(site.Login.Passive);
  EXPECT_EQ(site.RemoteFolder, "/pub/My Music");
  EXPECT_EQ(site.Transfers, 3);
  EXPECT_TRUE(site.RememberPassword);
  // Reading the file back must give the same list as the window's, including the umlauts in the
  // names and the IPv6 host.
  EXPECT_EQ(TSiteList::Read(form->SitesFile().toStdString()), form->Sites());
  // The dialog was opened by calling the handler directly, so the menu entry is checked
  // separately.
  EXPECT_NE(form->MenuAction("Site &Manager..."), nullptr);
}

TEST_F(SitesTest, ARememberedPasswordComesFromTheKeyringNextTime) {
  KeyringSession keyring;
  SKIP_WITHOUT_KEYRING(keyring);
  TSiteList::Write(form->SitesFile().toStdString(), {AliceSite(true)});
  StartWindow();
  ASSERT_EQ(form->Sites().size(), 1u);
  // Built from the login only; the test uses it to look into the keyring and to change the entry
  // behind the window's back.
  const std::string key = KeyringKey(AliceSite(true).Login);
  {
    ModalAnswers answers({[](QWidget* modal) {
      auto* login = qobject_cast<TLoginForm*>(modal);
      ASSERT_NE(login, nullptr);
      // The tick comes from the site's RememberPassword, which was read from the file.
      EXPECT_TRUE(login->RememberCheck->isChecked());
      login->PassEdit->setText("secret");
      login->accept();
    }});
    form->ConnectToSite(form->Sites()[0]);
    EXPECT_EQ(answers.Answered(), 1);
  }
  ASSERT_TRUE(form->FTPClient().Connected());
  EXPECT_EQ(TKeyring::Lookup(key), "secret");
  form->Disconnect();
  {
    // No answers are queued: the password must come from the keyring without a login box.
    ModalAnswers none({});
    form->ConnectToSite(form->Sites()[0]);
  }
  EXPECT_EQ(Names(), QStringList({"private.txt"}));
  ExpectNoPasswordInFiles();

  // A stored password the server refuses: the box again; unticked, the
  // keyring forgets it and the site stops remembering.
  TKeyring::Store(key, "outdated");
  form->Disconnect();
  {
    ModalAnswers answers({[](QWidget* modal) {
      auto* login = qobject_cast<TLoginForm*>(modal);
      ASSERT_NE(login, nullptr);
      EXPECT_NE(login->RefusalLabel, nullptr);
      // The stored password was tried first without asking. Only its refusal opens the box, which
      // shows that password for correction.
      EXPECT_EQ(login->PassEdit->text(), "outdated");
      login->RememberCheck->setChecked(false);
      login->PassEdit->setText("secret");
      login->accept();
    }});
    form->ConnectToSite(form->Sites()[0]);
    EXPECT_EQ(answers.Answered(), 1);
  }
  EXPECT_TRUE(form->FTPClient().Connected());
  // An entry that does not exist gives nullopt, so this tells a deleted password from an empty
  // one.
  EXPECT_EQ(TKeyring::Lookup(key), std::nullopt);
  EXPECT_FALSE(form->Sites()[0].RememberPassword);
  EXPECT_FALSE(TSiteList::Read(form->SitesFile().toStdString())[0].RememberPassword);
}

TEST_F(SitesTest, WithoutAKeyringItSaysSoOnceAndAsksOncePerRun) {
  // A session bus can be found by its address, through the X display or by a socket in the runtime
  // directory. All three ways are closed here, the last by an empty directory. It is declared
  // first so that it outlives the variable pointing to it.
  TempDir runtime;
  ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", nullptr);
  ScopedEnv display("DISPLAY", nullptr);
  ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.Path());
  const TSite site = AliceSite(true);
  QString warning;
  {
    // The order matters: the warning opens before the login box, so its answer has to be first.
    ModalAnswers answers({RecordBox(warning), [](QWidget* modal) {
                            auto* login = qobject_cast<TLoginForm*>(modal);
                            ASSERT_NE(login, nullptr);
                            login->PassEdit->setText("secret");
                            login->accept();
                          }});
    form->ConnectToSite(site);
    EXPECT_EQ(answers.Answered(), 2);
  }
  EXPECT_TRUE(warning.startsWith("The desktop's keyring (Secret Service) is not available"))
      << warning.toStdString();
  EXPECT_TRUE(warning.contains("asked for once each time the program runs"));
  ASSERT_TRUE(form->FTPClient().Connected());
  form->Disconnect();
  {
    // The same run connects again with neither a warning nor a question, so the password is held
    // in memory.
    ModalAnswers none({});
    form->ConnectToSite(site);
  }
  EXPECT_TRUE(form->FTPClient().Connected());
  ExpectNoPasswordInFiles();
}

TEST_F(SitesTest, AUrlOfASiteLogsInWithTheSitesLogin) {
  TSite site = AliceSite(false);
  // The URL below names only an address. A user and a non-passive mode in the resulting login show
  // that the site's whole login was taken, not just its name.
  site.Login.Passive = false;
  TSiteList::Write(form->SitesFile().toStdString(), {site});
  StartWindow();
  QString shownName;
  ModalAnswers answers({[&](QWidget* modal) {
    auto* login = qobject_cast<TLoginForm*>(modal);
    ASSERT_NE(login, nullptr);
    shownName = login->NameEdit->text();
    login->PassEdit->setText("secret");
    login->accept();
  }});
  form->OpenURL(QString("ftp://127.0.0.1:%1/").arg(Port));
  EXPECT_EQ(shownName, "alice");
  EXPECT_EQ(form->FTPClient().Login.User, "alice");
  EXPECT_FALSE(form->FTPClient().Login.Passive);
  EXPECT_EQ(Names(), QStringList({"private.txt"}));
}
