/*
 * Starts the program: Qt application, identity, paths, settings, main window, then the event loop,
 * whose exit code is returned.
 */
#include "ui/Application.h"

#include "doc/ApplicationTitle.h"
#include "platform/FileAssociation.h"
#include "platform/IniFile.h"
#include "ui/AppPaths.h"
#include "ui/Main.h"
#include "ui/Product.h"
#include "ui/ProgramIcon.h"
#include "ui/Strings.h"
#include "ui/TerminationSignals.h"

#include <QApplication>
#include <QFile>

void SetUpProgramIdentity() {
  // The window class comes from the application name; the title has its own holder.
  QCoreApplication::setApplicationName(ProgramId);
  QGuiApplication::setDesktopFileName(QString::fromStdString(AssociationFileBase(ShortcutTypeKey)));
  QApplication::setWindowIcon(ProgramIcon());
  SetApplicationTitle(ProductName);
}

int RunQuillfenClient(int argc, char** argv) {
  // Comes first, since the icon, the executable's path and the widgets below need it.
  QApplication app(argc, argv);
  SetUpProgramIdentity();
  TAppPaths paths = DefaultAppPaths();
  TIniFile settings(QFile::encodeName(paths.SettingsFile).toStdString());
  QStringList arguments = QCoreApplication::arguments().mid(1);
  TMainForm form(settings, paths, arguments);
  // Locals are destroyed in reverse order, so this goes before the form, and the form before the
  // settings and paths handed to it.
  TTerminationSignals termination(form);
  form.FormCreate();
  return app.exec();
}
