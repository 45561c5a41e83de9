#include "platform/LogClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>

TEST(LogClock, FormatsTheTimeOfDayInTheZone) {
  struct Case {
    int64_t EpochMs;
    int Offset;
    const char* Text;
  };
  const Case cases[] = {
      {0, 0, "00:00:00.000"},
      {86'399'999, 0, "23:59:59.999"},
      {86'400'000 + 3'723'004, 0, "01:02:03.004"},
      // East of UTC past midnight, west of it before the epoch's day began.
      {82'800'000, 3600, "00:00:00.000"},
      {1000, -3600, "23:00:01.000"},
      {0, 5 * 3600 + 45 * 60, "05:45:00.000"},
      {-1, 0, "23:59:59.999"},
      {1'798'848'000'123, 0, "00:00:00.123"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FormatClockTime(c.EpochMs, c.Offset), c.Text) << c.EpochMs << " " << c.Offset;
}

TEST(LogClock, NowAgreesWithTheLibrarysLocalTime) {
  // A zone off the hour, so a missed offset shows in the minutes too.
  setenv("TZ", "<+0545>-5:45", 1);
  tzset();
  const std::time_t before = std::time(nullptr);
  const std::string text = LocalClockTime();
  std::tm local{};
  localtime_r(&before, &local);
  char expected[16];
  std::strftime(expected, sizeof expected, "%H:%M:", &local);
  ASSERT_EQ(text.size(), 12u);
  // The minute can turn between the two readings; the seconds are what differs.
  if (text.substr(0, 6) != expected) {
    const std::time_t after = std::time(nullptr);
    localtime_r(&after, &local);
    std::strftime(expected, sizeof expected, "%H:%M:", &local);
  }
  EXPECT_EQ(text.substr(0, 6), expected);
}
