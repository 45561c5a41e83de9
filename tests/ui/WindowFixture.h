#pragma once

// A main window started as the program starts it, fetching no tracker, over
// a settings file of the test's own; shared by the window layout and look tests.

#include "QtHelpers.h"
#include "TempDir.h"
#include "doc/ApplicationTitle.h"

#include "platform/IniFile.h"
#include "ui/Main.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>

class WindowFixture : public ::testing::Test {
protected:
  void SetUp() override { SetApplicationTitle("Quillfen Client"); }

  void Start() {
    settings.WriteString("Options", "Tracker", "");
    form = std::make_unique<TMainForm>(
        settings,
        TAppPaths{QString::fromStdString(ini), QString::fromStdString(dir.File("Downloads"))},
        QStringList());
    form->SetTimeouts({.TrackerRead = 2, .TrackerList = 3, .Response = 5});
    form->FormCreate();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get(), 3000));
  }

  // Closed as File, Exit closes it, so the settings are written, and started again.
  void Restart() {
    form->close();
    form.reset();
    Start();
  }

  TempDir dir;
  std::string ini = dir.File("quillfen-client.ini");
  TIniFile settings{ini};
  std::unique_ptr<TMainForm> form;
};
