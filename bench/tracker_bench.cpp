// Fetches a tracker's list of N servers into the main window's tracker view
// on the offscreen platform and times it from the fetch to the last row shown.
// The tracker is a thread of this program on 127.0.0.1 that sends the whole
// list at once and closes.
//
//   tracker_bench [ROWS...]        (default: 10000 100000)
//
// Prints one line per count: "N rows in S s".
#include "BenchTracker.h"
#include "BenchWindow.h"

#include <QApplication>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

namespace {

std::string TrackerReply(int rows) {
  std::string reply = "201 servers\r\n";
  for (int i = 0; i < rows; ++i)
    reply += "\"Server " + std::to_string(i) + "\" 10.0." + std::to_string(i / 250 % 250) + "." +
             std::to_string(i % 250) + ":2121 anon " + std::to_string(i % 977) +
             " \"Files and more\"\r\n";
  return reply + "201\r\n";
}

} // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  std::vector<int> counts;
  for (int i = 1; i < argc; ++i)
    counts.push_back(std::atoi(argv[i]));
  if (counts.empty())
    counts = {10000, 100000};

  TBenchWindow window;
  TMainForm& form = window.Form();

  for (int count : counts) {
    OneShotTracker tracker(TrackerReply(count));
    auto start = std::chrono::steady_clock::now();
    try {
      form.FetchServerList("127.0.0.1", tracker.Port());
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s: %s\n", argv[0], error.what());
      return 1;
    }
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int rows = form.TrackerView->topLevelItemCount();
    std::printf("%d rows in %.3f s\n", rows, seconds);
    if (rows != count) {
      std::fprintf(stderr, "%s: expected %d rows\n", argv[0], count);
      return 1;
    }
  }
  return 0;
}
