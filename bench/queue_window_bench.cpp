// The transfer queue as the user drives it: opens ftp://HOST:PORT/DIR/ in the
// main window on the offscreen platform, queues every listed file into
// LOCAL_DIR in one batch, as "Download Files To" does, and times it from the
// queueing until the queue has run dry (every row shown, every status text
// handled on the window's thread).
//
//   queue_window_bench URL LOCAL_DIR
//
// URL is ftp://[USER:PASSWORD@]HOST:PORT/DIR/; FTP_MODE=active uses active
// data connections (passive otherwise); TRANSFERS=N sets "Transfers" (1 when
// not set); FOLDER=NAME queues the listed folder NAME whole instead, as F6 on
// its row does (the engine walks it); KEEP_TIMES=0 turns "KeepTimes" off.
// Prints the batch's time, then the time of each phase of the process: the
// window made, the URL opened and listed, the batch, the disconnect and the
// window's end (its engine says quit and joins its workers). bench/batch.sh
// runs it beside wget -r and lftp on the same folder.
#include "BenchWindow.h"

#include "net/FileItem.h"

#include <QApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace {

using TClock = std::chrono::steady_clock;

double Since(TClock::time_point& mark) {
  auto now = TClock::now();
  double seconds = std::chrono::duration<double>(now - mark).count();
  mark = now;
  return seconds;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s URL LOCAL_DIR\n", argv[0]);
    return 2;
  }
  auto mark = TClock::now();
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const bool passive = qgetenv("FTP_MODE") != "active";
  const int transfers =
      qEnvironmentVariableIsEmpty("TRANSFERS") ? 1 : qEnvironmentVariableIntValue("TRANSFERS");
  std::optional<TBenchWindow> window(std::in_place, passive, transfers);
  TMainForm& form = window->Form();
  const double made = Since(mark);
  try {
    form.OpenURL(QString::fromLocal8Bit(argv[1]));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
    return 1;
  }
  const std::string folder = qEnvironmentVariable("FOLDER").toStdString();
  std::vector<TFileItem> files;
  for (int row = 0; const TFileItem* item = form.FileItemAt(row); ++row)
    if (folder.empty() ? item->Kind == TFileKind::File
                       : item->Kind == TFileKind::Directory && item->Name == folder)
      files.push_back(*item);
  if (!folder.empty() && files.empty()) {
    std::fprintf(stderr, "%s: no folder '%s' listed\n", argv[0], folder.c_str());
    return 1;
  }
  const double opened = Since(mark);
  try {
    form.QueueDownloadsInto(files, QString::fromLocal8Bit(argv[2]));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
    return 1;
  }
  QTimer wake; // a wait never sleeps past the last job's end
  wake.start(100);
  while (form.Transferring())
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  const double batch = Since(mark);
  form.Disconnect();
  const double disconnected = Since(mark);
  window.reset();
  const double ended = Since(mark);
  if (folder.empty())
    std::printf("%zu files queued, %.3f s\n", files.size(), batch);
  else
    std::printf("folder '%s' queued, %.3f s\n", folder.c_str(), batch);
  std::printf("phases: window made %.3f, URL opened and listed %.3f, batch %.3f, disconnect %.3f, "
              "window ended %.3f\n",
              made, opened, batch, disconnected, ended);
  return 0;
}
