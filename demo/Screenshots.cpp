// Makes the README's pictures of the main window against the demo's servers,
// on a display with a window manager (make-screenshots starts them all):
//   quillfen-screenshots SETTINGS DOWNLOADS OUTPUT SLOW_PORT
// SETTINGS must name the demo's tracker; the pictures are first-start.png,
// connected.png, transfer.png and message-log.png in OUTPUT.
#include "net/FTPSocket.h"
#include "net/FileItem.h"
#include "platform/IniFile.h"
#include "ui/Application.h"
#include "ui/FileListModel.h"
#include "ui/Main.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QScreen>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>

#include <cstdio>
#include <stdexcept>

namespace {

void Wait(int milliseconds) {
  QEventLoop loop;
  QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
  loop.exec();
}

// The window with its frame, as the display shows it.
void Shoot(TMainForm& form, const QString& file) {
  Wait(400);
  const QRect frame = form.frameGeometry();
  const QPixmap picture =
      form.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
  if (picture.isNull() || !picture.save(file))
    throw std::runtime_error("cannot write " + file.toStdString());
  std::printf("%s\n", qPrintable(file));
}

int RowNamed(TMainForm& form, const std::string& name) {
  for (int row = 0; row < form.FilesModel->rowCount(); ++row)
    if (form.FileItemAt(row)->Name == name)
      return row;
  throw std::runtime_error("the listing has no " + name);
}

void Select(TMainForm& form, int row) {
  form.FilesList->setCurrentIndex(form.FilesModel->index(row, 0));
}

void MakeScreenshots(TMainForm& form, const QString& downloads, const QDir& output, int slowPort) {
  form.FormCreate();
  if (form.TrackerAddress().isEmpty())
    throw std::runtime_error("the tracker did not answer");
  // The Status column shows what the checks of the listed servers found.
  for (int waited = 0; form.ServerChecksPending() > 0 && waited < 100; ++waited)
    Wait(100);
  QTreeView* tracker = form.TrackerView;
  tracker->setCurrentIndex(tracker->model()->index(0, 0));
  Shoot(form, output.filePath("first-start.png"));

  form.ConnectToServer("127.0.0.1", slowPort, "anonymous", "demo@example.org");
  Select(form, RowNamed(form, "pub"));
  form.OpenSelectedEntry();
  Select(form, RowNamed(form, "big sample.bin"));
  Shoot(form, output.filePath("connected.png"));

  const TFileItem file = *form.SelectedFileItem();
  form.QueueDownloadAs(file, QDir(downloads).filePath("big sample.bin"));
  Wait(2500);
  Shoot(form, output.filePath("transfer.png"));

  form.TriggerShortcut(form.MenuAction("Show &Message Log"));
  Shoot(form, output.filePath("message-log.png"));

  form.StopAllTransfers1Click();
  for (int waited = 0; form.Transferring() && waited < 100; ++waited)
    Wait(100);
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s SETTINGS DOWNLOADS OUTPUT SLOW_PORT\n", argv[0]);
    return 2;
  }
  QApplication app(argc, argv);
  SetUpProgramIdentity();
  TIniFile settings(argv[1]);
  // Never the product's own tracker: the demo's, on this machine.
  if (settings.ReadString("Options", "Tracker", "").empty()) {
    std::fprintf(stderr, "%s names no tracker\n", argv[1]);
    return 2;
  }
  const QString downloads = QString::fromLocal8Bit(argv[2]);
  QDir().mkpath(downloads);
  QDir output(QString::fromLocal8Bit(argv[3]));
  output.mkpath(".");
  TMainForm form(settings, TAppPaths{QString::fromLocal8Bit(argv[1]), downloads}, {});
  try {
    MakeScreenshots(form, downloads, output, std::atoi(argv[4]));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "screenshots: %s\n", error.what());
    return 1;
  }
  form.close();
  return 0;
}
