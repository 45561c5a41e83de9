/*
 * Checks how the main window gets its size, its pane heights and its column widths, and how it
 * finds them again after a restart. The first tests call the arithmetic of TWindowLayout and
 * TShareSplitter directly with tables of numbers and need no main window. Those of
 * WindowLayoutTest start a real one over the fixture's settings, move its splitters and headers,
 * and read the result from the widgets or from the "Window" section. Placement is written there
 * before Start, since the window takes it up while starting. Resizes settle through the event
 * loop, so most checks after one wait for the new sizes.
 */
#include "FakeFtpServer.h"
#include "QtHelpers.h"
#include "TempDir.h"
#include "WindowFixture.h"
#include "doc/ApplicationTitle.h"

#include "net/FTPSocket.h"
#include "platform/IniFile.h"
#include "ui/ElidedLabel.h"
#include "ui/Main.h"
#include "ui/ShareSplitter.h"
#include "ui/WindowLayout.h"

#include <QCursor>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QSplitterHandle>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct BoundsCase {
  QRect Available;
  QRect Expected;
};

// For 1920x1080 two thirds are 1280x720, and half of what is left over gives 320, 180. 800x600
// would give 533x400, so the designed 544x422 applies, at (800 - 544) / 2 = 128. On 500x400 not
// even that fits, and the window takes the whole area.
TEST(FirstRunBounds, TwoThirdsOfTheScreenCentredAndNeverBelowTheDesignedSize) {
  const BoundsCase cases[] = {
      {{0, 0, 1920, 1080}, {320, 180, 1280, 720}},
      {{0, 0, 1280, 800}, {213, 133, 853, 533}},
      // A panel at the top: the free area, not the screen.
      {{0, 32, 1920, 1048}, {320, 207, 1280, 698}},
      // A second screen right of the first.
      {{1920, 0, 1280, 1024}, {2133, 171, 853, 682}},
      {{0, 0, 800, 600}, {128, 89, 544, 422}},
      {{0, 0, 500, 400}, {0, 0, 500, 400}},
  };
  for (const BoundsCase& c : cases)
    EXPECT_EQ(TWindowLayout::FirstRunBounds(c.Available, {544, 422}), c.Expected)
        << c.Available.width() << "x" << c.Available.height();
}

// Room is the height to divide, Share the first pane's part of what the first two have together,
// and Later the wished sizes of the panes after them.
struct ShareCase {
  const char* Name;
  int Room;
  double Share;
  std::vector<int> Later;
  std::vector<int> Expected;
};

// The first pane's minimum is 209 and the second's 40. With 920 and a log of 120, 800 remain and
// are halved. With 400 and a log of 300, the minimums take 249 and the log gets the other 151.
// With only 200 the first gets 160, the second nothing and the log 40.
TEST(ShareRoom, FirstTwoPanesShareTheLaterKeepTheirSizeTheFirstKeepsItsMinimum) {
  const ShareCase cases[] = {
      {"proportion", 800, 0.3, {}, {240, 560}},
      {"log kept", 920, 0.5, {120}, {400, 400, 120}},
      {"first at its minimum", 500, 0.1, {}, {209, 291}},
      {"log gives way", 400, 0.5, {300}, {209, 40, 151}},
      {"the first keeps its minimum before the second", 200, 0.5, {100}, {160, 0, 40}},
      {"all to the first", 600, 1.0, {}, {560, 40}},
  };
  for (const ShareCase& c : cases)
    EXPECT_EQ(TShareSplitter::ShareRoom(c.Room, c.Share, 209, 40, c.Later), c.Expected) << c.Name;
}

// The widths are saved under the header texts as "name:width", and applying them looks each name
// up in the new header, whatever its position now.
TEST(ColumnWidths, KeptByNameSoNewAndMovedColumnsGetTheirDefaults) {
  QStandardItemModel before(0, 3);
  before.setHorizontalHeaderLabels({"Server Name", "Address", "Type"});
  QTreeView old;
  old.setModel(&before);
  old.header()->setStretchLastSection(false);
  old.header()->resizeSection(0, 210);
  old.header()->resizeSection(2, 66);
  const QString text = TWindowLayout::ColumnWidthsText(*old.header());
  // Address was not resized, so its default width, which depends on the style, is read from the
  // header.
  EXPECT_EQ(text, QString("Server Name:210,Address:%1,Type:66").arg(old.header()->sectionSize(1)));

  // A later version: a new column between them, one gone, the last stretching.
  QStandardItemModel after(0, 4);
  after.setHorizontalHeaderLabels({"Server Name", "Status", "Type", "Description"});
  QTreeView view;
  view.setModel(&after);
  view.header()->setStretchLastSection(true);
  view.header()->resizeSection(1, 77);
  // The text carries entries that must do no harm: Description is the stretching column, Bogus has
  // no width, and "x" is no number, so Type keeps the 66 given earlier.
  TWindowLayout::ApplyColumnWidths(*view.header(), text + ",Description:5,Bogus,Type:x");
  EXPECT_EQ(view.header()->sectionSize(0), 210);
  // Status has no entry in the text and keeps the width it had before.
  EXPECT_EQ(view.header()->sectionSize(1), 77);
  EXPECT_EQ(view.header()->sectionSize(2), 66);
  EXPECT_EQ(TWindowLayout::ColumnNamed(*view.header(), "Type"), 2);
  EXPECT_EQ(TWindowLayout::ColumnNamed(*view.header(), "Address"), -1);
}

class WindowLayoutTest : public WindowFixture {
protected:
  // The vertical splitter stacks the band, the file list and the log, in this order of sizes();
  // the horizontal one divides the band. Pointers from here die with the window, so they must be
  // fetched again after Restart.
  TShareSplitter* Splitter(Qt::Orientation orientation) const {
    for (auto* splitter : form->findChildren<TShareSplitter*>())
      if (splitter->orientation() == orientation)
        return splitter;
    return nullptr;
  }

  // Drags the handle before pane `index` by `offset` pixels, as the user does.
  static void Drag(TShareSplitter* splitter, int index, int offset) {
    // Qt numbers a handle after the pane that follows it, so handle 1 lies between panes 0 and 1.
    // A positive offset enlarges the pane before it.
    QSplitterHandle* handle = splitter->handle(index);
    const QPoint centre = handle->rect().center();
    const QPoint to = splitter->orientation() == Qt::Vertical ? centre + QPoint(0, offset)
                                                              : centre + QPoint(offset, 0);
    QTest::mousePress(handle, Qt::LeftButton, {}, centre);
    QTest::mouseMove(handle, to);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, to);
  }
};

// Run offscreen with one screen and with two of different sizes, and under X
// at two sizes (see tests/CMakeLists.txt).
TEST_F(WindowLayoutTest, FirstStartTakesItsSizeFromTheScreenAndAStoredPlacementWins) {
  for (QScreen* screen : QGuiApplication::screens()) {
    SCOPED_TRACE(screen->name().toStdString());
    // The cursor tells the window which screen to open on.
    QCursor::setPos(screen->geometry().center());
    Start();
    const QRect available = screen->availableGeometry();
    EXPECT_EQ(form->geometry(), TWindowLayout::FirstRunBounds(available, {544, 422}));
    EXPECT_TRUE(available.contains(form->frameGeometry().center()));
    // One pixel of play for the halving of an odd remainder.
    EXPECT_NEAR(form->geometry().center().x(), available.center().x(), 1);
    // Two thirds of 1200 are 800, above the 744 asked for here; on narrower screens the difference
    // may be smaller.
    if (available.width() >= 1200) {
      EXPECT_GT(form->width(), 544 + 200) << "a large screen gives a large window";
    }
    EXPECT_FALSE(form->isMaximized());
    form->close();
    form.reset();
    // Closing stored the placement, which would otherwise win over the next screen's size.
    settings.EraseSection("Window");
  }

  for (auto [key, value] : {std::pair{"Left", 40}, {"Top", 30}, {"Width", 600}, {"Height", 450}})
    settings.WriteInteger("Window", key, value);
  Start();
  EXPECT_EQ(form->geometry(), QRect(40, 30, 600, 450));
}

TEST_F(WindowLayoutTest, GrowingSharesTheHeightAsTheUserLeftItAndTheBandKeeps209) {
  settings.WriteInteger("Window", "Width", 700);
  settings.WriteInteger("Window", "Height", 500);
  Start();
  TShareSplitter* main = Splitter(Qt::Vertical);
  ASSERT_NE(main, nullptr);
  // Makes the split differ from the default, so that keeping the user's share can be told from
  // going back to the default one.
  Drag(main, 1, 40);
  ASSERT_TRUE(WaitFor([&] { return main->sizes()[0] > 209 + 20; }, 2000));
  const QList<int> before = main->sizes();
  const double share = double(before[0]) / (before[0] + before[1]);

  form->resize(700, 900);
  ASSERT_TRUE(WaitFor(
      [&] { return main->sizes()[0] + main->sizes()[1] > before[0] + before[1] + 300; }, 2000));
  const QList<int> after = main->sizes();
  EXPECT_NEAR(double(after[0]) / (after[0] + after[1]), share, 0.01);
  // The band had over 229 of at most 500 pixels, a share above 0.45, and the two panes gained over
  // 300, so its part of the gain is well past 100.
  EXPECT_GT(after[0] - before[0], 100) << "the band grows too";

  form->resize(700, 300);
  ASSERT_TRUE(
      WaitFor([&] { return main->sizes()[0] + main->sizes()[1] < before[0] + before[1]; }, 2000));
  EXPECT_GE(main->sizes()[0], 209);
}

TEST_F(WindowLayoutTest, SplittersWidthsAndSortComeBackAfterARestart) {
  settings.WriteInteger("Window", "Width", 800);
  settings.WriteInteger("Window", "Height", 600);
  settings.WriteInteger("Options", "ShowMessageLog", 1);
  Start();
  TShareSplitter* band = Splitter(Qt::Horizontal);
  TShareSplitter* main = Splitter(Qt::Vertical);
  ASSERT_TRUE(band && main);
  Drag(band, 1, 90);
  Drag(main, 1, 60);
  Drag(main, 2, -30);
  const QList<int> bandSizes = band->sizes();
  const QList<int> mainSizes = main->sizes();
  ASSERT_GT(mainSizes[2], 120) << "the log was made taller";
  form->TrackerView->header()->resizeSection(0, 123);
  form->FilesList->header()->resizeSection(1, 95);
  // The first click sorts the column ascending and the second turns it round; the file list gets a
  // single click and stays ascending.
  form->TrackerViewColumnClick(3);
  form->TrackerViewColumnClick(3);
  form->FilesListColumnClick(1);

  Restart();
  band = Splitter(Qt::Horizontal);
  main = Splitter(Qt::Vertical);
  EXPECT_EQ(band->sizes(), bandSizes);
  EXPECT_EQ(main->sizes(), mainSizes);
  EXPECT_EQ(form->TrackerView->header()->sectionSize(0), 123);
  EXPECT_EQ(form->FilesList->header()->sectionSize(1), 95);
  // The sort column is stored by its header text, like the widths, and not as the number 3.
  EXPECT_EQ(settings.ReadString("Window", "TrackerSortColumn", ""), "KBS");
  EXPECT_EQ(settings.ReadInteger("Window", "TrackerSortAscending", -1), 0);
  EXPECT_EQ(form->TrackerView->header()->sortIndicatorSection(), 3);
  EXPECT_EQ(form->TrackerView->header()->sortIndicatorOrder(), Qt::DescendingOrder);
  EXPECT_EQ(form->FilesList->header()->sortIndicatorSection(), 1);
  EXPECT_EQ(form->FilesList->header()->sortIndicatorOrder(), Qt::AscendingOrder);
  EXPECT_TRUE(form->TrackerView->header()->isSortIndicatorShown());

  // The log hidden and shown again keeps its height.
  QAction* log = form->MenuAction("Show &Message Log");
  form->TriggerShortcut(log);
  form->TriggerShortcut(log);
  EXPECT_TRUE(WaitFor([&] { return main->sizes() == mainSizes; }, 2000))
      << main->sizes()[2] << " instead of " << mainSizes[2];
}

TEST_F(WindowLayoutTest, ALongPathIsElidedInTheMiddleAndLeavesTheWindowsWidth) {
  const std::string path = "/" + std::string(150, 'a') + "/" + std::string(148, 'z');
  ASSERT_EQ(path.size(), 300u);
  FakeFtpServer ftp;
  // The first 151 characters are the slash and the 150 a's, so the parent folder exists before the
  // path itself.
  ftp.AddDir(path.substr(0, 151));
  ftp.AddDir(path);
  // The client takes its folder from the PWD reply, so it is in the long path right after login,
  // without a cwd.
  ftp.SetReply("PWD", {"257 \"" + path + "\" is the current directory"});
  settings.WriteInteger("Window", "Width", 600);
  settings.WriteInteger("Window", "Height", 450);
  Start();
  const QSize size = form->size();
  form->ConnectToServer("127.0.0.1", ftp.Port(), "anonymous", "me@example.org");
  ASSERT_TRUE(form->FTPClient().Connected());
  QCoreApplication::processEvents();

  auto* caption = form->findChild<TElidedLabel*>();
  ASSERT_NE(caption, nullptr);
  const QString whole = "Current Server Directory Listing: " + QString::fromStdString(path);
  EXPECT_EQ(caption->text(), whole);
  EXPECT_EQ(caption->toolTip(), whole);
  const QString shown = caption->ShownText();
  EXPECT_TRUE(shown.startsWith("Current Server Directory Listing: /aaa")) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith("zzz")) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QChar(0x2026)));
  EXPECT_LE(caption->fontMetrics().horizontalAdvance(shown), caption->contentsRect().width());
  EXPECT_EQ(form->size(), size);
  // The layout would widen the window to its minimum, so the caption must not ask for the room of
  // its full text.
  EXPECT_LE(form->minimumSizeHint().width(), size.width());
  // The server is a local and goes before the fixture's window does, so the connection is ended
  // while it still answers.
  form->Disconnect();
}

} // namespace
