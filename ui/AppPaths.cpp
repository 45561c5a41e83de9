/*
 * Chooses where the settings file and the downloads go. AppPathsFor tries the executable's own
 * folder first and falls back to the user's folders; DefaultAppPaths feeds it the running
 * program's path, so a QCoreApplication must exist by then.
 */
#include "ui/AppPaths.h"

#include "ui/Product.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

namespace {

bool FolderWritable(const QString& folder) {
  return access(QFile::encodeName(folder).constData(), W_OK) == 0;
}

// A relative value does not count, as the base-directory rules say.
QString UserConfigFolder() {
  QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
  // An unset variable reads as empty and takes this branch too.
  if (!base.startsWith('/'))
    base = QDir::homePath() + "/.config";
  return base + "/" + ProgramId;
}

bool Installed(const QString& exeDir) {
  return QFileInfo(exeDir).fileName() == "bin";
}

} // namespace

TAppPaths AppPathsFor(const QString& executable) {
  const QFileInfo file(executable);
  const QString exeDir = file.absolutePath();
  // Drops only the last suffix: "client.v2.bin" gives "client.v2.ini".
  const QString iniName = file.completeBaseName() + ".ini";
  if (!Installed(exeDir) && FolderWritable(exeDir))
    return {exeDir + "/" + iniName, exeDir + "/Downloads"};
  QString config = UserConfigFolder();
  QDir().mkpath(config);
  QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (downloads.isEmpty())
    downloads = QDir::homePath() + "/Downloads";
  return {config + "/" + iniName, downloads};
}

TAppPaths DefaultAppPaths() {
  return AppPathsFor(QCoreApplication::applicationFilePath());
}
