// Downloads through the transfer queue's worker, one job after the other as
// the window runs them, with every progress text posted and counted.
//
//   queue_bench HOST PORT REMOTE_DIR LOCAL_DIR SIZE NAME...
//
// Each NAME in REMOTE_DIR goes to LOCAL_DIR/NAME; SIZE is the expected size of
// each. The log-in is anonymous. bench/queue.sh runs this beside curl.
#include "net/FTPSocket.h"
#include "queue/FTPQueue.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Stands in for the window: keeps the count of texts and the end of each job.
class TBenchWindow : public TQueueWindow {
public:
  void PostQueueNotify(TQueueNotify message) override {
    {
      std::lock_guard hold(FMutex);
      if (message.WParam == QN_STATUS) {
        ++Texts;
        return;
      }
      if (message.WParam != QN_DONE)
        return;
      Failed += DoneCompleted(message.LParam) ? 0 : 1;
      ++Done;
    }
    // Woken with the lock free: a waiter woken under it would only sleep
    // again on the lock, one more hand-over per job than a window's post costs.
    FChanged.notify_all();
  }
  void ShowErrorAndWait(const std::string& text) override {
    std::fprintf(stderr, "%s\n", text.c_str());
  }
  void WaitForDone(int count) {
    std::unique_lock hold(FMutex);
    FChanged.wait(hold, [&] { return Done >= count; });
  }

  int Texts = 0;
  int Done = 0;
  int Failed = 0;

private:
  std::mutex FMutex;
  std::condition_variable FChanged;
};

} // namespace

int main(int argc, char** argv) {
  if (argc < 7) {
    std::fprintf(stderr, "usage: %s HOST PORT REMOTE_DIR LOCAL_DIR SIZE NAME...\n", argv[0]);
    return 2;
  }
  const std::string host = argv[1];
  const auto port = static_cast<uint32_t>(std::atoi(argv[2]));
  const uint64_t size = std::strtoull(argv[5], nullptr, 10);
  // FTP_MODE=active as for the peers' active mode; passive otherwise.
  const char* mode = std::getenv("FTP_MODE");
  const bool passive = !(mode && std::string(mode) == "active");
  const char* transfers = std::getenv("TRANSFERS");
  if (transfers && std::string(transfers) != "1") {
    std::fprintf(stderr, "%s: the worker runs one transfer at a time\n", argv[0]);
    return 2;
  }
  const TFtpLogin login{.Host = host,
                        .Port = port,
                        .User = "anonymous",
                        .Password = "bench@example.com",
                        .Passive = passive};
  TBenchWindow window;
  auto start = std::chrono::steady_clock::now();
  int jobs = 0;
  for (int i = 6; i < argc; ++i) {
    StartDownload(&window, {.RemoteName = argv[i],
                            .RemoteDir = argv[3],
                            .LocalName = std::string(argv[4]) + "/" + argv[i],
                            .Size = size,
                            .Login = login});
    window.WaitForDone(++jobs);
  }
  while (IsTransferRunning())
    std::this_thread::yield();
  // Say goodbye on the parked connection, as the peers do at their end.
  if (auto conn = TakeParked(login))
    conn->Close();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%d jobs, %d failed, %d status texts, %.3f s\n", jobs, window.Failed, window.Texts,
              seconds);
  return window.Failed == 0 ? 0 : 1;
}
