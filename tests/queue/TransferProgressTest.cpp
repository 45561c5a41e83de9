/*
 * Checks the texts shown for a transfer: its size, its end, its failure and its running progress.
 * The first three come from static functions called with fixed input. The progress tests share a
 * fixed order of calls: Reset takes the expected size and the starting tick, then Add takes each
 * block with its own tick and fills in a text when an update is due. Ticks are plain millisecond
 * numbers passed in, so 500 ms steps are tested exactly and without waiting.
 */
#include "queue/TransferProgress.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

struct SizeCase {
  uint64_t Done;
  uint64_t Total;
  const char* Text;
};

class SizeTextTest : public testing::TestWithParam<SizeCase> {};

TEST_P(SizeTextTest, ReadsInTheUnitOfTheTotal) {
  const SizeCase& c = GetParam();
  EXPECT_EQ(TTransferProgress::SizeText(c.Done, c.Total), c.Text);
}

constexpr uint64_t GiB = 1024ull * 1024 * 1024;

// The total alone picks the unit: bytes below 1024, kb below 1048576, mb from there on. Whole kb
// are cut, not rounded, so 1023 bytes read as 0 kb, while mb are rounded to one decimal: 1250000
// bytes are 1.19 mb and read as 1.2.
INSTANTIATE_TEST_SUITE_P(
    Units, SizeTextTest,
    testing::Values(SizeCase{0, 0, "(0 of 0 bytes)"}, SizeCase{1, 1, "(1 of 1 bytes)"},
                    SizeCase{512, 1023, "(512 of 1023 bytes)"}, SizeCase{1023, 1024, "(0 of 1 kb)"},
                    SizeCase{1024, 1024, "(1 of 1 kb)"},
                    SizeCase{500000, 1048575, "(488 of 1023 kb)"},
                    SizeCase{524288, 1048576, "(0.5 of 1.0 mb)"},
                    SizeCase{1250000, 2500000, "(1.2 of 2.4 mb)"},
                    // Past 4 GiB nothing wraps.
                    SizeCase{4 * GiB + GiB / 2, 5 * GiB, "(4608.0 of 5120.0 mb)"},
                    // More done than expected (the file grew on the server).
                    SizeCase{3000, 2000, "(2 of 1 kb)"}));

struct EndCase {
  bool Download;
  uint64_t Bytes;
  uint32_t Ms;
  const char* Text;
  const char* SavedAs = "";
};

class EndTextTest : public testing::TestWithParam<EndCase> {};

TEST_P(EndTextTest, NamesTheJobItsSizeAndItsTime) {
  const EndCase& c = GetParam();
  EXPECT_EQ(TTransferProgress::EndText(c.Download, "name.bin", c.Bytes, c.Ms, c.SavedAs), c.Text);
}

// The saved name appears when it differs from the remote one, as name(2).bin does; an equal
// name.bin is left out. 61250 ms must read as 61.2 s, not 61.3.
INSTANTIATE_TEST_SUITE_P(
    Jobs, EndTextTest,
    testing::Values(EndCase{true, 64ull << 20, 400, "Downloaded 'name.bin' (64.0 mb in 0.4 s)"},
                    EndCase{false, 64ull << 20, 400, "Uploaded 'name.bin' (64.0 mb in 0.4 s)"},
                    EndCase{true, 0, 0, "Downloaded 'name.bin' (0 bytes in 0.0 s)"},
                    EndCase{true, 1025, 1049, "Downloaded 'name.bin' (1 kb in 1.0 s)"},
                    EndCase{true, 5 * GiB, 61250, "Downloaded 'name.bin' (5120.0 mb in 61.2 s)"},
                    EndCase{true, 1025, 1049,
                            "Downloaded 'name.bin' as 'name(2).bin' (1 kb in 1.0 s)",
                            "name(2).bin"},
                    EndCase{true, 0, 0, "Downloaded 'name.bin' (0 bytes in 0.0 s)", "name.bin"}));

// The text ends before the first \r or \n, whichever kind of break the message uses.
TEST(FailureTextTest, IsTheFirstLineOfTheMessage) {
  EXPECT_EQ(TTransferProgress::FailureText("File not found"), "File not found");
  EXPECT_EQ(TTransferProgress::FailureText("550 No such file\r\rmore"), "550 No such file");
  EXPECT_EQ(TTransferProgress::FailureText("first\nsecond"), "first");
  EXPECT_EQ(TTransferProgress::FailureText(""), "");
}

// Feeds one block at each tick; returns the texts that came out.
std::vector<std::string> Feed(TTransferProgress& progress, uint32_t blockSize,
                              const std::vector<uint32_t>& ticks) {
  std::vector<std::string> texts;
  for (uint32_t tick : ticks) {
    std::string text;
    // A block that yields no text still counts towards the bytes done and a later rate.
    if (progress.Add(blockSize, tick, text))
      texts.push_back(text);
  }
  return texts;
}

TEST(TransferProgressTest, NothingWithinTheFirst500Ms) {
  TTransferProgress progress;
  progress.Reset(100000, 1000);
  // The last tick is 499 ms after the Reset at 1000, one short of an update.
  EXPECT_TRUE(Feed(progress, 1024, {1000, 1100, 1300, 1499}).empty());
  EXPECT_EQ(progress.BytesDone(), 4096u);
}

TEST(TransferProgressTest, FirstUpdateHasNoRateThenRateOverTheSpan) {
  TTransferProgress progress;
  progress.Reset(1048576, 0);
  // 4 blocks by 500 ms, 1 more by 1000 ms: 1024 bytes in 500 ms is 2 kb/s.
  auto texts = Feed(progress, 1024, {100, 200, 300, 500, 1000});
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], "(0.0 of 1.0 mb)");
  // The rate runs from the first update, not from Reset, which would give 5120 bytes in 1000 ms,
  // or 5.
  EXPECT_EQ(texts[1], "(0.0 of 1.0 mb) 2/kbs");
}

TEST(TransferProgressTest, AtMostOneTextPer500Ms) {
  TTransferProgress progress;
  progress.Reset(10000, 0);
  std::vector<uint32_t> ticks;
  for (uint32_t t = 0; t <= 2000; t += 10)
    ticks.push_back(t);
  // Updates at 500, 1000, 1500 and 2000.
  EXPECT_EQ(Feed(progress, 1, ticks).size(), 4u);
}

TEST(TransferProgressTest, RateSpansOnlyTheLast32Samples) {
  TTransferProgress progress;
  progress.Reset(1ull << 40, 0);
  std::string text;
  uint32_t tick = 0;
  // 32 updates of 1 MiB per 500 ms fill the ring...
  for (int i = 0; i < 32; ++i)
    ASSERT_TRUE(progress.Add(1 << 20, tick += 500, text));
  EXPECT_NE(text.find(" 2048/kbs"), std::string::npos) << text;
  // ...then 32 slow ones push the fast samples out.
  for (int i = 0; i < 32; ++i)
    ASSERT_TRUE(progress.Add(1024, tick += 500, text));
  // One fast block left in the span would show: 1056 kb in 16.5 s is 64. The leading space keeps a
  // number merely ending in 2 from matching.
  EXPECT_NE(text.find(" 2/kbs"), std::string::npos) << text;
}

TEST(TransferProgressTest, KeepsWorkingAcrossTheTickWrap) {
  TTransferProgress progress;
  progress.Reset(4096, 0xFFFFFF00u);
  std::string text;
  // Only 240 ms after Reset.
  EXPECT_FALSE(progress.Add(1024, 0xFFFFFFF0u, text));
  ASSERT_TRUE(progress.Add(1024, 0x000000F4u, text)); // 500 ms later, wrapped
  ASSERT_TRUE(progress.Add(1024, 0x000002E8u, text));
  EXPECT_EQ(text, "(3 of 4 kb) 2/kbs");
}

} // namespace
