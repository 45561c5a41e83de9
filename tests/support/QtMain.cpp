#include "QtHelpers.h"

#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Qt tests share one QApplication on the offscreen platform, or on the one
// QUILLFEN_TEST_PLATFORM names (a display with a window manager that a test
// script started, an offscreen platform with other screens).
int main(int argc, char** argv) {
  const QByteArray platform = qgetenv("QUILLFEN_TEST_PLATFORM");
  qputenv("QT_QPA_PLATFORM", platform.isEmpty() ? QByteArray("offscreen") : platform);
  // Every main window writes its file association at start: keep it out of
  // the real home.
  QTemporaryDir dataHome;
  qputenv("XDG_DATA_HOME", dataHome.path().toLocal8Bit());
  // The file dialogs keep their last folders in Qt's own settings file: out
  // of the real home too.
  QTemporaryDir configHome;
  qputenv("XDG_CONFIG_HOME", configHome.path().toLocal8Bit());
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  // Well inside the run's per-test limit, and far beyond any box a test holds on purpose.
  ModalWatchdog watchdog(30000);
  return RUN_ALL_TESTS();
}
