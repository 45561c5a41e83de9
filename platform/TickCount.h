#pragma once

#include <cstdint>

// Milliseconds since an arbitrary start, truncated to 32 bits: it wraps after
// about 49.7 days, so compare ticks only through TicksPassed.
uint32_t GetTickCount();

// True once `now` has reached `deadline`, correct across a wrap of the counter
// as long as the two are less than 2^31 ms apart.
inline bool TicksPassed(uint32_t now, uint32_t deadline) {
  return static_cast<int32_t>(now - deadline) >= 0;
}
