#pragma once

#include <QString>

// Where the program keeps its settings file and its downloads.
struct TAppPaths {
  QString SettingsFile;
  QString DownloadsDir;
};

// The settings file and Downloads beside the executable, as a build run from
// its folder keeps them. An installed program (its executable in a "bin"
// folder) or one whose folder cannot be written uses the user's own folders:
// $XDG_CONFIG_HOME/quillfen-client/ and the download folder.
TAppPaths AppPathsFor(const QString& executable);
TAppPaths DefaultAppPaths();
