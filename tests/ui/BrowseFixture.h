#pragma once

// A main window and a real local FTP server (pyftpdlib) with a small tree,
// shared by the browsing and URL tests.

#include "ExternalServer.h"
#include "FileRows.h"
#include "LoopbackPeer.h"
#include "QtHelpers.h"
#include "TempDir.h"
#include "doc/ApplicationTitle.h"

#include "net/FTPSocket.h"
#include "platform/IniFile.h"
#include "ui/Login.h"
#include "ui/Main.h"
#include "ui/QueueListModel.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

// The login dialog's answers.
inline std::function<void(QWidget*)> LoginAnonymously(const QString& email) {
  // The address is captured by value because the callback runs later, when the caller's argument
  // may be gone.
  return [email](QWidget* modal) {
    auto* login = qobject_cast<TLoginForm*>(modal);
    ASSERT_NE(login, nullptr) << "expected the login dialog";
    login->EMailEdit->setText(email);
    login->accept();
  };
}

inline std::function<void(QWidget*)> LoginAs(const QString& name, const QString& password) {
  return [name, password](QWidget* modal) {
    auto* login = qobject_cast<TLoginForm*>(modal);
    ASSERT_NE(login, nullptr) << "expected the login dialog";
    login->UserCheck->setChecked(true);
    login->NameEdit->setText(name);
    login->PassEdit->setText(password);
    login->accept();
  };
}

// Records an error box's text and closes it.
inline std::function<void(QWidget*)> RecordBox(QString& text) {
  // The text is captured by reference, so the caller's string has to outlive the ModalAnswers that
  // holds this callback. Declaring the string first ensures that.
  return [&text](QWidget* modal) {
    text = MessageBoxText(modal);
    PressButton(modal, "OK");
  };
}

class BrowseFixture : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    Root = std::make_unique<TempDir>();
    auto file = [](const std::string& path, std::size_t size) {
      WriteWholeFile(Root->File(path), std::string(size, 'x'));
    };
    for (const char* dir : {"tree", "tree/pub", "tree/pub/docs", "tree/zdir", "home"})
      std::filesystem::create_directory(Root->File(dir));
    // The sizes make the two sort orders differ: by name a, b, C, but by size a (10), C (100), b
    // (3000).
    file("tree/a.txt", 10);
    file("tree/b.txt", 3000);
    file("tree/C.txt", 100);
    file("tree/pub/file.zip", 1234);
    file("tree/pub/docs/read me.txt", 20);
    file("home/private.txt", 5);
    Server = StartFtpServer(Root->File("tree"), {"--user", "alice", "--password", "secret",
                                                 "--home", Root->File("home")});
    Port = Server->Port();
  }
  // The server goes first, while the directory it serves still exists.
  static void TearDownTestSuite() {
    Server.reset();
    Root.reset();
  }

  void SetUp() override {
    ASSERT_TRUE(Server->Running()) << "pyftpdlib did not start";
    SetApplicationTitle("Quillfen Client");
    settings.WriteString("Options", "Tracker", "");
    StartWindow();
    form->SetTimeouts({.Response = 10});
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }

  void TearDown() override { form->Disconnect(); }

  // A new main window on the same settings, as at the program's next start.
  void StartWindow() {
    form.reset();
    form = std::make_unique<TMainForm>(
        settings,
        TAppPaths{QString::fromStdString(ini), QString::fromStdString(dir.File("Downloads"))},
        QStringList());
    form->FormCreate();
  }

  QString Connected() const { return QString("(connected to 127.0.0.1:%1)").arg(Port); }
  QString Title(const QString& status) const { return "Quillfen Client - " + status; }

  QStringList Names() const { return FileNames(*form); }

  // A failed assertion leaves only this helper; the calling test goes on.
  void Select(const QString& name) {
    ASSERT_TRUE(SelectFile(*form, name)) << name.toStdString();
    form->FilesList->setFocus();
  }

  // Connects anonymously with the given e-mail address through the login dialog.
  void ConnectAnonymously(const QString& email = "me@example.org") {
    ModalAnswers answers({LoginAnonymously(email)});
    form->LoginAndConnect("127.0.0.1", Port);
    ASSERT_EQ(answers.Answered(), 1);
    ASSERT_TRUE(form->FTPClient().Connected());
    // The offscreen platform does not hand the activation back from the
    // closed dialog as a window manager would.
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), 2000));
  }

  // Runs the opening handler of the action's menu, as opening the menu does.
  static bool EnabledInMenu(QAction* action) {
    // The action's parent must be the menu itself, since the cast result is used directly.
    auto* menu = qobject_cast<QMenu*>(action->parent());
    emit menu->aboutToShow();
    return action->isEnabled();
  }

  static inline std::unique_ptr<TempDir> Root;
  static inline std::unique_ptr<ExternalServer> Server;
  static inline int Port = 0;

  // The order of these members matters: each initialiser uses the one above it, and the window,
  // declared last, is destroyed first, while its settings and directory still exist.
  TempDir dir;
  std::string ini = dir.File("quillfen-client.ini");
  TIniFile settings{ini};
  std::unique_ptr<TMainForm> form;
};
