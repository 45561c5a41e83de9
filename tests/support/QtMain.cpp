#include "QtHelpers.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Qt tests share one QApplication on the offscreen platform.
int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Every main window writes its file association at start: keep it out of
  // the real home.
  QTemporaryDir dataHome;
  qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  // Well inside the run's per-test limit, and far beyond any box a test holds on purpose.
  ModalWatchdog watchdog(30000);
  return RUN_ALL_TESTS();
}
