/*
 * Checks the text FormatSize gives on both sides of each change of unit: 1024 is still bytes and
 * 1025 is kilobytes, while sizes of several gigabytes stay in megabytes.
 */
#include "platform/FormatSize.h"

#include <gtest/gtest.h>

#include <clocale>

TEST(FormatSize, BytesKilobytesAndMegabytes) {
  // The expected texts use a point, as in "4.8 mb"; another locale could print a comma.
  std::setlocale(LC_NUMERIC, "C");
  const struct {
    uint64_t n;
    const char* text;
  } cases[] = {{0, "0   "},
               {1024, "1024   "},
               {1025, "1 kb"},
               {1048576, "1024 kb"},
               {1049600, "1.0 mb"},
               {5000000, "4.8 mb"},
               {3000000000, "2861.0 mb"},
               {5ull << 30, "5120.0 mb"}};
  for (const auto& c : cases)
    EXPECT_EQ(FormatSize(c.n), c.text) << c.n;
}
