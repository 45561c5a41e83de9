// Opens ftp://HOST:PORT/DIR/ in the main window on the offscreen platform and
// times it from the URL open to the last row shown in the file view; prints
// the rows, that time, and the process's peak resident memory (VmHWM, kB).
//
//   listing_bench HOST PORT DIR [EXPECTED_ROWS]
//
// bench/listing.sh runs this beside curl.
#include "BenchWindow.h"

#include "ui/FileListModel.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

namespace {

// The peak resident set of this process so far, in kB.
long PeakResidentKb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0)
      return std::stol(line.substr(6));
  return -1;
}

} // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s HOST PORT DIR [EXPECTED_ROWS]\n", argv[0]);
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  TBenchWindow window;
  TMainForm& form = window.Form();

  QString url = QString("ftp://%1:%2/%3/").arg(argv[1], argv[2], argv[3]);
  auto start = std::chrono::steady_clock::now();
  try {
    form.OpenURL(url);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
    return 1;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The way-up row the window adds is no listed entry.
  const TFileItem* first = form.FileItemAt(0);
  int rows = form.FilesModel->rowCount() - (first && TFileListModel::IsWayUp(*first) ? 1 : 0);
  std::printf("%d rows in %.3f s, VmHWM %ld kB\n", rows, seconds, PeakResidentKb());
  if (argc > 4 && rows != std::atoi(argv[4])) {
    std::fprintf(stderr, "%s: expected %s rows\n", argv[0], argv[4]);
    return 1;
  }
  form.Disconnect();
  return 0;
}
