/*
 * Judges the main window by what a user sees: the contrast of its status bar, the commands of its
 * toolbar, and where its dialogs open. For the contrast, Capture takes a picture of a widget,
 * InkOf picks background and text out of its pixels, and Luminance and Contrast turn the two into
 * a ratio. The other tests read actions, stored settings and window flags. Buttons follow the
 * connection with some delay, so their state is waited for. On X the picture and the dialog's
 * position depend on the server and the window manager, hence the waits and the wider tolerance
 * there.
 */
#include "FakeFtpServer.h"
#include "QtHelpers.h"
#include "TempDir.h"
#include "WindowFixture.h"
#include "doc/ApplicationTitle.h"

#include "net/FTPSocket.h"
#include "platform/IniFile.h"
#include "ui/Main.h"
#include "ui/MessageBoxes.h"
#include "ui/MessageLog.h"
#include "ui/ToolBar.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

namespace {

// What the screen shows of `widget`: read back from the display server under
// X, the window's own rendering on the offscreen platform.
QImage Capture(QWidget* widget) {
  QWidget* window = widget->window();
  // In the window's coordinates, because both ways of capturing take the window and cut this part
  // out of it.
  const QRect area(widget->mapTo(window, QPoint(0, 0)), widget->size());
  if (QGuiApplication::platformName() == "xcb") {
    // Painting reaches the X server asynchronously; without the pause the picture could still show
    // the previous state.
    QTest::qWait(150);
    return window->screen()
        ->grabWindow(window->winId(), area.x(), area.y(), area.width(), area.height())
        .toImage();
  }
  return window->grab(area).toImage();
}

double Luminance(QColor colour) {
  auto channel = [](double value) {
    value /= 255;
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green()) +
         0.0722 * channel(colour.blue());
}

// The order of the two colours doesn't matter. Equal colours give 1, black and white (1 + 0.05) /
// (0 + 0.05) = 21; the 0.05 also keeps the divisor above zero.
double Contrast(QColor a, QColor b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The background is the commonest colour; the text the colour farthest from
// it among those covering at least 3 % of the other pixels (a stray dark
// pixel of an edge is not text).
struct Ink {
  QColor Background;
  QColor Text;
  // Stays 0, with Text an invalid colour, if no colour qualifies as text, so a blank section fails
  // a minimum ratio instead of passing it.
  double Ratio = 0;
};

Ink InkOf(const QImage& image) {
  std::map<QRgb, int> counts;
  // The mask drops the alpha byte, so pixels of one colour are counted together whatever their
  // alpha.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      ++counts[image.pixel(x, y) & 0xFFFFFF];
  Ink ink;
  int most = 0;
  for (auto [colour, count] : counts)
    if (count > most) {
      most = count;
      ink.Background = QColor(colour);
    }
  // The threshold is measured against the pixels that are not background, because text covers
  // little of a wide section. With 1000 pixels, 800 of them background, 200 are left and a colour
  // needs 6.
  const int others = image.width() * image.height() - most;
  for (auto [colour, count] : counts) {
    // Multiplied out to stay in whole numbers. The second condition keeps out a single pixel,
    // which could pass the 3 % in a tiny image.
    if (count * 100 < others * 3 || count < 2)
      continue;
    const double ratio = Contrast(QColor(colour), ink.Background);
    // The background is among the counted colours and has a ratio of 1 to itself, more than the
    // initial 0, so it has to be excluded by name.
    if (ratio > ink.Ratio && QColor(colour) != ink.Background) {
      ink.Ratio = ratio;
      ink.Text = QColor(colour);
    }
  }
  return ink;
}

class WindowLookTest : public WindowFixture {
protected:
  TToolBar* ToolBar() const { return form->findChild<TToolBar*>(); }

  // Matches the action's text exactly, without the "&" of the menu captions, and gives null if no
  // button has it. The toolbar itself must exist.
  QAction* Button(const QString& caption) const {
    for (QAction* action : ToolBar()->actions())
      if (action->text() == caption)
        return action;
    return nullptr;
  }
};

TEST_F(WindowLookTest, EveryStatusSectionIsReadableEnabledAndDisabledAndTheLockIsShown) {
  FakeFtpServer ftp;
  Start();
  form->ConnectToServer("127.0.0.1", ftp.Port(), "anonymous", "me@example.org");
  ASSERT_EQ(form->EncryptionStatus(), "Not encrypted");
  // The progress bar and a long status text are put up by hand, so that these sections have
  // something to measure without a transfer running.
  form->ShowStatus("Transferring 'report.txt' (12.0 kb of 40.0 kb at 3.1 kb/s)");
  form->TransferProgress->setValue(30);
  form->TransferProgress->show();

  QLabel* status = nullptr;
  QLabel* encryption = nullptr;
  QLabel* lock = nullptr;
  // The labels are told apart by what they show, which works only while connected: the lock is the
  // one with a picture.
  for (QLabel* label : form->statusBar()->findChildren<QLabel*>()) {
    if (label->text().startsWith("Transferring"))
      status = label;
    else if (label->text() == "Not encrypted")
      encryption = label;
    else if (!label->pixmap().isNull())
      lock = label;
  }
  ASSERT_TRUE(status && encryption && lock);
  EXPECT_TRUE(lock->isVisible());
  EXPECT_LT(lock->x(), encryption->x()) << "the lock comes before its text";
  const std::pair<const char*, QWidget*> sections[] = {
      {"status", status}, {"progress", form->TransferProgress}, {"encryption", encryption}};
  for (bool enabled : {true, false}) {
    form->setEnabled(enabled);
    // Lets the change of state be painted before the pictures are taken.
    QCoreApplication::processEvents();
    for (auto [name, section] : sections) {
      const Ink ink = InkOf(Capture(section));
      // 4.5 is the WCAG minimum for text of normal size, asked of the disabled state as well.
      EXPECT_GE(ink.Ratio, 4.5) << name << (enabled ? " enabled" : " disabled") << ": "
                                << ink.Text.name().toStdString() << " on "
                                << ink.Background.name().toStdString();
    }
  }
  form->setEnabled(true);
  form->Disconnect();
  // The label remains in the status bar; only its picture is gone.
  EXPECT_TRUE(lock->pixmap().isNull()) << "no lock while not connected";
}

TEST_F(WindowLookTest, ToolbarCarriesTheCommandsWithTheirKeysAndFollowsTheirRules) {
  Start();
  TToolBar* bar = ToolBar();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_GE(bar->y(), form->menuBar()->geometry().bottom());
  QStringList tips;
  for (QAction* action : bar->actions())
    if (!action->isSeparator()) {
      tips << action->toolTip();
      EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();
      // An icon that isn't null can still fail to give a picture, so one is drawn at 22 pixels.
      EXPECT_FALSE(action->icon().pixmap(22, 22).isNull()) << action->text().toStdString();
    }
  const QStringList expected = {"Site Manager (Ctrl+M)",
                                "Connect to Unlisted Server (Ctrl+U)",
                                "Disconnect from Server (Ctrl+D)",
                                "Refresh List of Files (F5)",
                                "Up (Backspace)",
                                "New Folder (Ctrl+Shift+N)",
                                "Download File (F6)",
                                "Upload File (F7)",
                                "Stop Current Transfer (F9)",
                                "Show Message Log (Ctrl+L)"};
  // Looks for each tip by itself, so further buttons and another order don't fail the test.
  for (const QString& tip : expected)
    EXPECT_TRUE(tips.contains(tip))
        << tip.toStdString() << " in " << tips.join(" | ").toStdString();

  for (const char* caption :
       {"Disconnect from Server", "Refresh List of Files", "Up", "New Folder"})
    EXPECT_TRUE(WaitFor([&] { return !Button(caption)->isEnabled(); }, 2000)) << caption;
  EXPECT_TRUE(Button("Connect to Unlisted Server")->isEnabled());

  FakeFtpServer ftp;
  ftp.AddDir("/pub");
  form->ConnectToServer("127.0.0.1", ftp.Port(), "anonymous", "me@example.org");
  ASSERT_TRUE(form->FTPClient().Connected());
  for (const char* caption :
       {"Disconnect from Server", "Refresh List of Files", "Upload File", "New Folder"})
    EXPECT_TRUE(WaitFor([&] { return Button(caption)->isEnabled(); }, 2000)) << caption;
  // Clicks the button's widget instead of triggering the action, so the path from the mouse to the
  // command is covered.
  QTest::mouseClick(bar->widgetForAction(Button("Disconnect from Server")), Qt::LeftButton);
  EXPECT_FALSE(form->FTPClient().Connected());

  // The log's button is checked as its menu item is, either way round.
  QAction* logItem = form->MenuAction("Show &Message Log");
  QTest::mouseClick(bar->widgetForAction(Button("Show Message Log")), Qt::LeftButton);
  EXPECT_TRUE(logItem->isChecked());
  EXPECT_TRUE(Button("Show Message Log")->isChecked());
  EXPECT_TRUE(form->MessageLog->isVisible());
  // The other direction: the menu item changes the log, and the button must follow.
  form->TriggerShortcut(logItem);
  EXPECT_FALSE(Button("Show Message Log")->isChecked());
  EXPECT_FALSE(form->MessageLog->isVisible());
}

TEST_F(WindowLookTest, TheToolbarHiddenFromTheToolsMenuStaysHiddenAfterARestart) {
  Start();
  QAction* item = form->MenuAction("Show Tool&bar");
  ASSERT_NE(item, nullptr);
  EXPECT_TRUE(item->isChecked());
  form->TriggerShortcut(item);
  EXPECT_FALSE(ToolBar()->isVisible());
  EXPECT_EQ(settings.ReadInteger("Window", "ToolBar", -1), 0);
  Restart();
  EXPECT_FALSE(ToolBar()->isVisible());
  EXPECT_FALSE(form->MenuAction("Show Tool&bar")->isChecked());
  // The item is looked up again, as the earlier pointer belonged to the window that Restart
  // destroyed.
  form->TriggerShortcut(form->MenuAction("Show Tool&bar"));
  EXPECT_TRUE(ToolBar()->isVisible());
}

// Copied while the dialog is open, because it is closed before the checks run.
struct DialogSeen {
  QString Title;
  QPoint Centre;
  Qt::WindowFlags Flags;
};

TEST_F(WindowLookTest, DialogsOpenCentredOverTheWindowWithoutMinimiseOrMaximise) {
  // Away from the screen's centre, so that centred on the screen would show.
  for (auto [key, value] : {std::pair{"Left", 30}, {"Top", 40}, {"Width", 560}, {"Height", 430}})
    settings.WriteInteger("Window", key, value);
  Start();
  // Centres of the windows' insides: Qt's idea of a frame under X is read from
  // the window manager once and can be stale for good when that raced the
  // reparenting (an unframed box, or one whose frame is off by half its size).
  // Window and box carry the same decorations, so their insides are centred alike.
  const QPoint owner = form->geometry().center();
  // Keeps the test meaningful: on a screen whose centre lies near the window's, a dialog centred
  // on the wrong one would pass.
  ASSERT_GT((owner - form->screen()->availableGeometry().center()).manhattanLength(), 50);

  std::vector<DialogSeen> seen;
  // Runs inside the dialog's modal loop, so it has to close the dialog for the call that opened it
  // to return.
  auto record = [&seen](QWidget* dialog) {
    // Under X the box is where the window manager put it once it is mapped.
    EXPECT_TRUE(WaitFor([dialog] {
      return dialog->windowHandle() && dialog->windowHandle()->isExposed();
    })) << dialog->windowTitle().toStdString()
        << " was not shown";
    seen.push_back({dialog->windowTitle(), dialog->geometry().center(), dialog->windowFlags()});
    CloseModal(dialog);
  };
  {
    // One recorder for each of the six dialogs opened below; each call blocks until its recorder
    // has closed the box.
    ModalAnswers answers({record, record, record, record, record, record});
    form->RunHandler([&] { form->ConnectToUnlisted(); });
    form->TriggerShortcut(form->MenuAction("Op&tions..."));
    form->TriggerShortcut(form->MenuAction("&About Quillfen Client..."));
    form->TriggerShortcut(form->MenuAction("&Tell A Friend About Quillfen!"));
    ShowErrorBox(form.get(), "Could not connect to FTP server");
    form->TriggerShortcut(form->MenuAction("&Open Shortcut..."));
    EXPECT_EQ(answers.Answered(), 6);
  }
  // Without this, the loop below would pass having checked nothing.
  ASSERT_EQ(seen.size(), 6u);
  // The window manager may put a frame around the dialog after it was placed;
  // Qt centres its file dialog within a few pixels.
  const int slack = QGuiApplication::platformName() == "xcb" ? 40 : 8;
  for (const DialogSeen& dialog : seen) {
    SCOPED_TRACE(dialog.Title.toStdString());
    EXPECT_LE(std::abs(dialog.Centre.x() - owner.x()), slack);
    EXPECT_LE(std::abs(dialog.Centre.y() - owner.y()), slack);
    // The type is compared under the mask because the flags also carry the hints; a tool or popup
    // window would differ here.
    EXPECT_EQ(dialog.Flags & Qt::WindowType_Mask, Qt::Dialog);
    EXPECT_FALSE(dialog.Flags & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(dialog.Flags & Qt::WindowMaximizeButtonHint);
  }
}

} // namespace
