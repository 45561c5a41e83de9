#pragma once

#include "platform/TickCount.h"

#include <algorithm>
#include <cstdint>

// When rows streaming into a view are next shown: at most every MinMs, and a
// showing that itself took long waits ten times its own cost, so laying out
// and painting the view never dominates a huge list.
class TRowFlushClock {
public:
  static constexpr uint32_t MinMs = 40;
  static constexpr uint32_t CostFactor = 10;

  TRowFlushClock() : FNext(GetTickCount() + MinMs) {}

  bool Due() const { return TicksPassed(GetTickCount(), FNext); }
  // After showing rows, with the tick at which the showing began.
  void Shown(uint32_t started) {
    const uint32_t now = GetTickCount();
    FNext = now + std::max(MinMs, CostFactor * (now - started));
  }

private:
  uint32_t FNext;
};
