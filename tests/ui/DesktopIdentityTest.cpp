/*
 * Checks that the names and icon set by SetUpProgramIdentity reach the window title, the desktop
 * entry on disk and the pictures the windows show. The fixture's fields record the
 * application-wide values while it is constructed, SetUp then replaces them, and TearDown restores
 * them so that later tests in the process do not inherit them. Tests that need a main window get
 * it from Create, which stores its settings in the fixture's temporary directory and has already
 * run FormCreate.
 */
#include "TempDir.h"

#include "doc/ApplicationTitle.h"
#include "platform/FileAssociation.h"
#include "platform/IniFile.h"
#include "ui/Application.h"
#include "ui/GenAbout.h"
#include "ui/Main.h"
#include "ui/Product.h"
#include "ui/ProgramIcon.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The program's names and icon as the entry sets them; the previous ones come back afterwards.
class DesktopIdentityTest : public ::testing::Test {
protected:
  void SetUp() override { SetUpProgramIdentity(); }
  void TearDown() override {
    QApplication::setWindowIcon(savedIcon);
    QCoreApplication::setApplicationName(savedName);
    QGuiApplication::setDesktopFileName(savedDesktopFile);
    SetApplicationTitle("Quillfen Client");
  }

  // A main window with no tracker to fetch from.
  std::unique_ptr<TMainForm> Create() {
    // The key must exist and be empty. With no key at all the form falls back to the product's own
    // tracker, and FormCreate would try to fetch from it.
    settings.WriteString("Options", "Tracker", "");
    auto form = std::make_unique<TMainForm>(
        settings,
        TAppPaths{QString::fromStdString(dir.File("quillfen-client.ini")),
                  QString::fromStdString(dir.File("Downloads"))},
        QStringList());
    form->FormCreate();
    return form;
  }

  // Field initializers run before SetUp, so these three hold the values from before the identity
  // is set.
  const QIcon savedIcon = QApplication::windowIcon();
  const QString savedName = QCoreApplication::applicationName();
  const QString savedDesktopFile = QGuiApplication::desktopFileName();
  // Must stay above settings, whose initializer asks dir for its path.
  TempDir dir;
  TIniFile settings{dir.File("quillfen-client.ini")};
};

// Brings both sides of a comparison to one pixel format, since images of different formats do not
// compare equal even when they look the same.
QImage Image(const QIcon& icon, int size) {
  return icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST_F(DesktopIdentityTest, WindowClassAndDesktopFileStayWhateverTheTitleSays) {
  auto form = Create();
  // The document manager composed its untitled title on the way.
  EXPECT_EQ(form->windowTitle(), "Quillfen Client - (not connected)");
  EXPECT_EQ(ApplicationTitle(), "untitled.qvl - Quillfen Client");
  form->SetCaptionStatus("(connected to 127.0.0.1:21)");
  EXPECT_EQ(form->windowTitle(), "Quillfen Client - (connected to 127.0.0.1:21)");

  EXPECT_EQ(QCoreApplication::applicationName(), "quillfen-client");
  EXPECT_EQ(QGuiApplication::desktopFileName(), "quillfen.shortcut.2");
  // The window system matches the window to the entry the form wrote at start.
  const std::string written = qEnvironmentVariable("XDG_DATA_HOME").toStdString() +
                              "/applications/" + QGuiApplication::desktopFileName().toStdString() +
                              ".desktop";
  const std::string executable =
      QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
  EXPECT_EQ(ReadWholeFile(written), DesktopEntryText(ShortcutAssociation(executable)));
  // The newlines on both sides make this match a whole line, so a longer value or a longer key
  // does not pass.
  EXPECT_NE(ReadWholeFile(written).find("\nStartupWMClass=quillfen-client\n"), std::string::npos);
  EXPECT_NE(ReadWholeFile(written).find("\nIcon=quillfen-client\n"), std::string::npos);
}

TEST_F(DesktopIdentityTest, WindowsShowTheProgramIcon) {
  const QIcon icon = QApplication::windowIcon();
  ASSERT_FALSE(icon.isNull());
  for (int size : {16, 32, 48, 256})
    EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size))) << size;
  // The picture itself: a transparent corner around a blue tile.
  const QImage picture = Image(icon, 64);
  EXPECT_EQ(qAlpha(picture.pixel(0, 0)), 0);
  const QColor tile = picture.pixelColor(8, 32);
  EXPECT_EQ(tile.alpha(), 255);
  // The margin of 60 rules out a grey or white tile, where blue and red are about equal.
  EXPECT_GT(tile.blue(), tile.red() + 60);

  auto form = Create();
  EXPECT_EQ(Image(form->windowIcon(), 32), Image(ProgramIcon(), 32));
}

TEST_F(DesktopIdentityTest, AboutBoxShowsTheProgramIcon) {
  TGenAboutForm about;
  about.Fill("Quillfen Client", "(version 1.0)", "For Quillfen Servers", CompanyName);
  const QPixmap shown = about.Image->pixmap();
  ASSERT_FALSE(shown.isNull());
  EXPECT_EQ(shown.toImage().convertToFormat(QImage::Format_ARGB32), Image(ProgramIcon(), 32));
}

} // namespace
