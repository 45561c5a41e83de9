#pragma once

#include "queue/TransferQueue.h"

#include <QString>

// The texts the queue views and the status bar show for the engine's jobs.

// "3280/kbs": kilobytes per second, truncated; empty without a rate.
QString RateText(double bytesPerSecond);
// The Status cell: "Waiting", a retry's countdown, "Done", "Failed: why", ...
QString JobStatusText(const TJobView& job);
// The Server cell: "host:port", "user@host:port" for a named login.
QString ServerText(const TQueueItem& item);
// The status bar with several transfers at once: "2 running, 15 waiting, 3280/kbs".
QString QueueSummary(int running, int waiting, double bytesPerSecond);
// The one box at the end of a batch with failures.
QString FailedBatchText(int failed, int total);
// What folder jobs left out, one line each ("pub/x: a link, not followed"),
// the first MaxLeftOutLines of them; empty when nothing was.
QString LeftOutText(const std::vector<std::string>& leftOut);
inline constexpr std::size_t MaxLeftOutLines = 20;
// The closing question while transfers run.
QString CloseQuestion(int running);
