#include "ui/AppPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace {

bool FolderWritable(const QString& folder) {
  return access(QFile::encodeName(folder).constData(), W_OK) == 0;
}

QString UserConfigFolder() {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (base.isEmpty())
    base = QDir::homePath() + "/.config";
  return base + "/quillfen-client";
}

} // namespace

TAppPaths DefaultAppPaths() {
  QString exeDir = QCoreApplication::applicationDirPath();
  QString iniName = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + ".ini";
  if (FolderWritable(exeDir))
    return {exeDir + "/" + iniName, exeDir + "/Downloads"};
  QString config = UserConfigFolder();
  QDir().mkpath(config);
  QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (downloads.isEmpty())
    downloads = QDir::homePath() + "/Downloads";
  return {config + "/" + iniName, downloads};
}
