/*
 * Keeps the running figures of one transfer and words them for the status line. Reset starts a
 * transfer; Add then counts each block and, when an update is due, stores a sample in a ring and
 * builds the text from it. The rate spans the oldest and newest samples in the ring, so it follows
 * recent speed, not the average since the start.
 */
#include "queue/TransferProgress.h"

#include "platform/FormatSize.h"
#include "platform/TickCount.h"

#include <cstdio>

void TTransferProgress::Reset(uint64_t fileSize, uint32_t now) {
  FFileSize = fileSize;
  FBytesDone = 0;
  FRate = 0;
  FLastTick = now;
  FHead = 0;
  FTail = 0;
}

std::string TTransferProgress::SizeText(uint64_t done, uint64_t total) {
  char text[96];
  if (total < 1024) {
    std::snprintf(text, sizeof text, "(%llu of %llu bytes)", static_cast<unsigned long long>(done),
                  static_cast<unsigned long long>(total));
    return text;
  }
  uint64_t kbDone = done / 1024;
  uint64_t kbTotal = total / 1024;
  if (kbTotal < 1024)
    std::snprintf(text, sizeof text, "(%llu of %llu kb)", static_cast<unsigned long long>(kbDone),
                  static_cast<unsigned long long>(kbTotal));
  else
    std::snprintf(text, sizeof text, "(%2.1f of %2.1f mb)", static_cast<double>(kbDone) / 1024.0,
                  static_cast<double>(kbTotal) / 1024.0);
  return text;
}

bool TTransferProgress::Add(uint32_t blockSize, uint32_t now, std::string& text) {
  // Counted before the time check, so blocks between two updates are not lost.
  FBytesDone += blockSize;
  // Compared as a wrapping tick, so an update is not lost when the counter wraps.
  if (!TicksPassed(now, FLastTick + Interval))
    return false;
  FLastTick = now;
  FSamples[FHead] = {now, FBytesDone};
  text = SizeText(FBytesDone, FFileSize);
  if (FHead != FTail) {
    const TSample& newest = FSamples[FHead];
    const TSample& oldest = FSamples[FTail];
    uint32_t dt = newest.Tick - oldest.Tick;
    if (dt > 0) {
      // Ticks are milliseconds: 51200 bytes in 500 ms give 102400 bytes per second, shown as 100.
      FRate = static_cast<double>(newest.Bytes - oldest.Bytes) / dt * 1000.0;
      double kbs = FRate / 1024.0;
      char rate[40];
      std::snprintf(rate, sizeof rate, " %llu/kbs", static_cast<unsigned long long>(kbs));
      text += rate;
    }
  }
  FHead = (FHead + 1) % RingSize;
  // A full ring drops its oldest sample. It also keeps head and tail apart, as equal ones mean an
  // empty ring.
  if (FHead == FTail)
    FTail = (FTail + 1) % RingSize;
  return true;
}

std::string TTransferProgress::EndText(bool isDownload, const std::string& name, uint64_t bytes,
                                       uint32_t milliseconds, const std::string& savedAs) {
  std::string size = FormatSize(bytes);
  // The bare-bytes form ends in blanks meant for the Size column.
  if (size.ends_with(' ')) {
    size.erase(size.find_last_not_of(' ') + 1);
    size += " bytes";
  }
  char time[40];
  std::snprintf(time, sizeof time, "%.1f s", milliseconds / 1000.0);
  const std::string as = savedAs.empty() || savedAs == name ? "" : " as '" + savedAs + "'";
  return std::string(isDownload ? "Downloaded '" : "Uploaded '") + name + "'" + as + " (" + size +
         " in " + time + ")";
}

std::string TTransferProgress::FailureText(const std::string& message) {
  // Without a line break the search gives npos, and the whole message is kept.
  return message.substr(0, message.find_first_of("\r\n"));
}
