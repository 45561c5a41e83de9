/*
 * Checks that a window's place and state survive a save to the settings file and a load into a new
 * window. Saving takes the normal rectangle, also from a maximised or minimised window, and
 * loading sets bounds and state before the window is shown. The window system applies changes of
 * state with a delay, so the tests wait for each one before they save or compare.
 */
#include "doc/WindowPlacement.h"

#include "QtHelpers.h"
#include "TempDir.h"
#include "platform/IniFile.h"

#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The two rectangles differ in all four numbers, so a check can tell a loaded value from one left
// over from the set-up.
const QRect DesignBounds(191, 142, 544, 422);
const QRect Stored(120, 90, 500, 380);

class WindowPlacementTest : public ::testing::Test {
protected:
  // A window with the main window's set-up bounds, not yet shown.
  std::unique_ptr<QWidget> NewWindow() {
    auto window = std::make_unique<QWidget>();
    window->setGeometry(DesignBounds);
    return window;
  }
  // ASSERT needs a function without a result, and a failure here returns to the test, which goes
  // on. A minimised window may not be exposed at all, so that state counts as shown too.
  static void ShowAndWait(QWidget& window) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 2000) || window.isMinimized());
  }
  // The default is a number that no test stores, so a missing key cannot pass for a real value.
  int Stored_(const char* key) const { return Settings.ReadInteger("Window", key, -9999); }

  TempDir Dir;
  // Takes its path from Dir, which therefore has to be declared first.
  TIniFile Settings{Dir.File("settings.ini")};
};

TEST_F(WindowPlacementTest, NormalWindowRoundTrip) {
  auto first = NewWindow();
  first->setGeometry(Stored);
  ShowAndWait(*first);
  SaveWindowPlacement(*first, Settings);
  // The whole text is compared, so the order of the keys and the line ends are fixed as well.
  EXPECT_EQ(ReadWholeFile(Dir.File("settings.ini")),
            "[Window]\r\nState=0\r\nWidth=500\r\nHeight=380\r\nLeft=120\r\nTop=90\r\n");

  auto next = NewWindow();
  LoadWindowPlacement(*next, Settings);
  ShowAndWait(*next);
  EXPECT_FALSE(next->isMaximized());
  EXPECT_EQ(next->geometry(), Stored);
}

TEST_F(WindowPlacementTest, MaximisedWindowStoresItsNormalRectangleAndOpensMaximised) {
  auto first = NewWindow();
  first->setGeometry(Stored);
  ShowAndWait(*first);
  first->showMaximized();
  // State and size can arrive separately. Saving after the state alone could pass without showing
  // that the maximised size was left out.
  ASSERT_TRUE(WaitFor([&] { return first->isMaximized() && first->geometry() != Stored; }, 2000));
  SaveWindowPlacement(*first, Settings);
  EXPECT_EQ(Stored_("State"), 1);
  EXPECT_EQ(QRect(Stored_("Left"), Stored_("Top"), Stored_("Width"), Stored_("Height")), Stored);

  auto next = NewWindow();
  LoadWindowPlacement(*next, Settings);
  ShowAndWait(*next);
  EXPECT_TRUE(next->isMaximized());
  next->showNormal();
  // The restored geometry arrives from the window system after the state.
  EXPECT_TRUE(WaitFor([&] { return !next->isMaximized() && next->geometry() == Stored; }, 2000));
  EXPECT_EQ(next->geometry(), Stored);
}

// A window closed while minimised must not come back hidden, so the state is stored as 0 and the
// next one opens at its normal place.
TEST_F(WindowPlacementTest, MinimisedWindowIsStoredNormal) {
  auto first = NewWindow();
  first->setGeometry(Stored);
  ShowAndWait(*first);
  first->showMinimized();
  ASSERT_TRUE(WaitFor([&] { return first->isMinimized(); }, 2000));
  SaveWindowPlacement(*first, Settings);
  EXPECT_EQ(Stored_("State"), 0);
  EXPECT_EQ(QRect(Stored_("Left"), Stored_("Top"), Stored_("Width"), Stored_("Height")), Stored);

  auto next = NewWindow();
  LoadWindowPlacement(*next, Settings);
  ShowAndWait(*next);
  EXPECT_FALSE(next->isMaximized());
  EXPECT_FALSE(next->isMinimized());
  EXPECT_EQ(next->geometry(), Stored);
}

TEST_F(WindowPlacementTest, MinimisedFromMaximisedIsStoredWithStateZero) {
  auto first = NewWindow();
  first->setGeometry(Stored);
  ShowAndWait(*first);
  first->showMaximized();
  ASSERT_TRUE(WaitFor([&] { return first->isMaximized(); }, 2000));
  // Both flags are set now. Minimised wins when saving, so the maximised state is lost and the
  // next window opens normal.
  first->setWindowState(first->windowState() | Qt::WindowMinimized);
  ASSERT_TRUE(WaitFor([&] { return first->isMinimized(); }, 2000));
  SaveWindowPlacement(*first, Settings);
  EXPECT_EQ(Stored_("State"), 0);
  EXPECT_EQ(QRect(Stored_("Left"), Stored_("Top"), Stored_("Width"), Stored_("Height")), Stored);
}

// Each key is taken by itself: Width=600 applies although Height=abc is rejected and leaves the
// design height of 422. A negative Left is kept as it is, State=2 opens maximised just like 1, and
// a State that is no number counts as normal.
TEST_F(WindowPlacementTest, PartialOrInvalidKeysChangeOnlyTheirDimensions) {
  struct Case {
    const char* Section;
    QRect Expected;
    bool Maximised;
  };
  const Case cases[] = {
      {"", DesignBounds, false},
      {"[Window]\r\nLeft=-20\r\nTop=30\r\n", QRect(-20, 30, 544, 422), false},
      {"[Window]\r\nWidth=600\r\nHeight=abc\r\n", QRect(191, 142, 600, 422), false},
      {"[Window]\r\nState=2\r\nWidth=400\r\nHeight=300\r\nLeft=10\r\nTop=20\r\n",
       QRect(10, 20, 400, 300), true},
      {"[Window]\r\nState=x\r\n", DesignBounds, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Section);
    // Settings stays the same object while the file is replaced under it, so each load has to see
    // the new contents.
    WriteWholeFile(Dir.File("settings.ini"), c.Section);
    auto window = NewWindow();
    LoadWindowPlacement(*window, Settings);
    EXPECT_EQ(window->isMaximized(), c.Maximised);
    // The window is not shown here, so this is the rectangle it will have in its normal state,
    // even when it is set to open maximised.
    EXPECT_EQ(window->normalGeometry(), c.Expected);
  }
}

// A widget inside a parent is no window of its own, so saving it does not even create the section.
TEST_F(WindowPlacementTest, ChildWidgetWritesNothing) {
  QWidget parent;
  auto* child = new QWidget(&parent);
  SaveWindowPlacement(*child, Settings);
  EXPECT_FALSE(Settings.SectionExists("Window"));
}

} // namespace
