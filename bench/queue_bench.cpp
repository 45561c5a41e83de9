// Downloads a batch through the transfer engine alone, with no window: every
// NAME queued at once as one batch, as the window queues a selection, run
// TRANSFERS at a time, every status text and job end counted as a window
// would receive them.
//
//   queue_bench HOST PORT REMOTE_DIR LOCAL_DIR SIZE NAME...
//
// Each NAME in REMOTE_DIR goes to LOCAL_DIR/NAME; SIZE is the expected size of
// each. The log-in is anonymous, encryption "auto" as the window's default.
// TRANSFERS=N (1 when not set); FTP_MODE=active for active data connections
// (passive otherwise); UPLOAD=1 sends each LOCAL_DIR/NAME to REMOTE_DIR
// instead; FTP_USER and FTP_PASSWORD log in as that user; KEEP_TIMES=0 turns
// "KeepTimes" off. Prints the batch's time, from the queueing to the
// batch's end. bench/queue.sh and bench/batch.sh run this beside the peers.
#include "EngineWindow.h"
#include "queue/TransferQueue.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 7) {
    std::fprintf(stderr, "usage: %s HOST PORT REMOTE_DIR LOCAL_DIR SIZE NAME...\n", argv[0]);
    return 2;
  }
  const std::string host = argv[1];
  const auto port = static_cast<uint32_t>(std::atoi(argv[2]));
  const uint64_t size = std::strtoull(argv[5], nullptr, 10);
  const char* mode = std::getenv("FTP_MODE");
  const bool passive = !(mode && std::string(mode) == "active");
  const char* transfers = std::getenv("TRANSFERS");
  const char* user = std::getenv("FTP_USER");
  const char* password = std::getenv("FTP_PASSWORD");
  const TFtpLogin login{.Host = host,
                        .Port = port,
                        .Kind = user ? TLoginKind::Named : TLoginKind::Anonymous,
                        .User = user ? user : "anonymous",
                        .Password = user && password ? password : "bench@example.com",
                        .Passive = passive,
                        .Encryption = TEncryption::Auto};
  const char* upload = std::getenv("UPLOAD");
  const char* keepTimes = std::getenv("KEEP_TIMES");
  std::vector<TQueueItem> items;
  for (int i = 6; i < argc; ++i)
    items.push_back({.Kind = upload && std::string(upload) == "1" ? TTransferKind::Upload
                                                                  : TTransferKind::Download,
                     .RemoteName = argv[i],
                     .RemoteDir = argv[3],
                     .LocalName = std::string(argv[4]) + "/" + argv[i],
                     .Size = size,
                     .Login = login});
  const auto jobs = static_cast<int>(items.size());
  TEngineWindow window;
  double seconds = 0;
  {
    TTransferQueue queue(&window);
    queue.SetSlots(transfers ? std::atoi(transfers) : 1);
    TTransferPolicy policy = queue.Policy();
    policy.KeepTimes = !(keepTimes && std::string(keepTimes) == "0");
    queue.SetPolicy(policy);
    auto start = std::chrono::steady_clock::now();
    queue.AddBatch(std::move(items));
    window.WaitForBatch();
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  } // says quit on the parked connections, as the peers do at their end
  std::printf("%d jobs, %d done, %d failed, %d status texts, %.3f s\n", jobs, window.Done,
              window.Failed, window.Texts, seconds);
  return window.Failed == 0 && window.Done == jobs ? 0 : 1;
}
