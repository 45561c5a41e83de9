/*
 * Checks that GetTickCount follows real time in milliseconds and that TicksPassed still orders two
 * ticks when the 32-bit counter has wrapped between them.
 */
#include "platform/TickCount.h"

#include <gtest/gtest.h>

#include <thread>

TEST(TickCountTest, AdvancesInMilliseconds) {
  uint32_t start = GetTickCount();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  uint32_t passed = GetTickCount() - start;
  EXPECT_GE(passed, 50u);
  EXPECT_LT(passed, 2000u);
}

TEST(TickCountTest, TicksPassedAcrossTheWrap) {
  // At now 5 a deadline of 0xFFFFFFF0 lies 21 ticks back, so it has passed. 0xFFFFFFF0u + 26u
  // wraps to 10, which equals now and counts as passed too.
  struct Case {
    uint32_t now, deadline;
    bool passed;
  } cases[] = {
      {100, 100, true},         {99, 100, false},       {101, 100, true},
      {0xFFFFFFF0u, 10, false}, {5, 0xFFFFFFF0u, true}, {10, 0xFFFFFFF0u + 26u, true},
      {0xFFFFFFFFu, 0u, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TicksPassed(c.now, c.deadline), c.passed) << c.now << " vs " << c.deadline;
}
