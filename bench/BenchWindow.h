#pragma once

#include "platform/IniFile.h"
#include "ui/Main.h"

#include <QTemporaryDir>

#include <memory>
#include <string>

// The main window as a benchmark starts it: on a settings file of its own in
// a temporary folder, with no tracker to fetch, created and shown; in
// passive mode (its default) unless told otherwise, with TRANSFERS transfers
// at once ("Options"/"Transfers"), and no checks of the listed servers unless
// asked for. KEEP_TIMES=0 in the environment sets "Options"/"KeepTimes" off.
class TBenchWindow {
public:
  explicit TBenchWindow(bool passive = true, int transfers = 1, bool checkServers = false) {
    // The window writes the file association when made: keep it out of the real home.
    qputenv("XDG_DATA_HOME", FFolder.filePath("share").toLocal8Bit());
    FSettings.WriteString("Options", "Tracker", "");
    FSettings.WriteString("Options", "Passive", passive ? "1" : "0");
    FSettings.WriteString("Options", "Transfers", std::to_string(transfers));
    // Benchmarks list made-up servers, which must not be tried.
    FSettings.WriteString("Options", "CheckServers", checkServers ? "1" : "0");
    FSettings.WriteString("Options", "KeepTimes", qgetenv("KEEP_TIMES") == "0" ? "0" : "1");
    FForm = std::make_unique<TMainForm>(
        FSettings, TAppPaths{FFolder.filePath("bench.ini"), FFolder.filePath("Downloads")},
        QStringList());
    FForm->FormCreate();
  }

  TMainForm& Form() { return *FForm; }

private:
  QTemporaryDir FFolder;
  TIniFile FSettings{FFolder.filePath("bench.ini").toStdString()};
  std::unique_ptr<TMainForm> FForm;
};
