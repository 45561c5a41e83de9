#include "ui/Application.h"

#include "platform/IniFile.h"
#include "ui/AppPaths.h"
#include "ui/Main.h"
#include "ui/Strings.h"

#include <QApplication>
#include <QFile>

int RunQuillfenClient(int argc, char** argv) {
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName("Quillfen Client");
  TAppPaths paths = DefaultAppPaths();
  TIniFile settings(QFile::encodeName(paths.SettingsFile).toStdString());
  QStringList arguments = QCoreApplication::arguments().mid(1);
  TMainForm form(settings, paths, arguments);
  form.FormCreate();
  return app.exec();
}
