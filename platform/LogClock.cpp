/*
 * Turns a moment into time-of-day text by shifting it by the zone's offset and splitting what is
 * left of the day; each thread keeps its last offset and the minute it was asked in.
 */
#include "platform/LogClock.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

constexpr int64_t MsPerMinute = 60'000;
constexpr int64_t MsPerDay = 86'400'000;

int LocalOffset(int64_t epochMs) {
  const std::time_t seconds = static_cast<std::time_t>(epochMs / 1000);
  std::tm local{};
  // A failed conversion reads as UTC.
  if (!localtime_r(&seconds, &local))
    return 0;
  return static_cast<int>(local.tm_gmtoff);
}

} // namespace

std::string FormatClockTime(int64_t epochMs, int offsetSeconds) {
  int64_t ms = (epochMs + static_cast<int64_t>(offsetSeconds) * 1000) % MsPerDay;
  // The remainder keeps the sign of the sum: epochMs 0 at offset -3600 gives -3600000, which
  // becomes 82800000, or 23:00:00.000.
  if (ms < 0)
    ms += MsPerDay;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d.%03d", static_cast<int>(ms / 3'600'000),
                static_cast<int>(ms / MsPerMinute % 60), static_cast<int>(ms / 1000 % 60),
                static_cast<int>(ms % 1000));
  return text;
}

std::string LocalClockTime() {
  const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  thread_local int64_t minute = -1;
  thread_local int offset = 0;
  const int64_t current = now / MsPerMinute;
  if (current != minute) {
    minute = current;
    offset = LocalOffset(now);
  }
  return FormatClockTime(now, offset);
}
