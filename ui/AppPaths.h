#pragma once

#include <QString>

// Where the program keeps its settings file and its downloads.
struct TAppPaths {
  QString SettingsFile;
  QString DownloadsDir;
};

// The settings file and Downloads beside the executable; when that folder
// cannot be written, the user's own folders take their place.
TAppPaths DefaultAppPaths();
