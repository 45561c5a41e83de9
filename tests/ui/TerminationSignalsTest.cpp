#include "QtHelpers.h"

#include "ui/TerminationSignals.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// SIGTERM closes the window, but only once neither an exchange (the window
// disabled) nor a dialog holds it.
TEST(TerminationSignals, CloseWaitsUntilTheWindowIsFree) {
  QWidget window;
  window.show();
  TTerminationSignals termination(window);

  window.setEnabled(false);
  ASSERT_EQ(raise(SIGTERM), 0);
  EXPECT_FALSE(WaitFor([&] { return !window.isVisible(); }, 400)) << "closed during an exchange";

  // No events run between the two lines: the dialog is there at the next try.
  window.setEnabled(true);
  QDialog dialog;
  dialog.setModal(true);
  dialog.show();
  EXPECT_FALSE(WaitFor([&] { return !window.isVisible(); }, 400)) << "closed under a dialog";

  dialog.hide();
  EXPECT_TRUE(WaitFor([&] { return !window.isVisible(); }, 2000));
}

TEST(TerminationSignals, InterruptClosesAnIdleWindow) {
  QWidget window;
  window.show();
  TTerminationSignals termination(window);
  ASSERT_EQ(raise(SIGINT), 0);
  EXPECT_TRUE(WaitFor([&] { return !window.isVisible(); }, 2000));
}

} // namespace
