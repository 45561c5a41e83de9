/*
 * Checks how a tracker's reply is collected, split into columns and sorted. TTrackerReply takes
 * lines one at a time, keeps those between two marks starting with "201", and returns false from
 * Add once it wants no more. SplitTrackerLine then turns a kept line into five columns, and
 * CompareTrackerRows orders two cell texts by the rules of their column.
 */
#include "net/TrackerList.h"

#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;

// Feeds the lines until the reply says it is complete; how many it took.
std::size_t Feed(TTrackerReply& reply, const Lines& lines) {
  std::size_t taken = 0;
  for (const std::string& line : lines) {
    // Counted before Add is asked, so the line that ends the reply is included: in the first case
    // the closing "201" is the fifth line and "late" is never offered.
    ++taken;
    if (!reply.Add(line))
      break;
  }
  return taken;
}

} // namespace

// Lines before the first mark are dropped and neither mark is kept. Empty lines between the marks
// are kept, and a reply that ends without a closing mark still holds what came before.
TEST(TrackerListTest, ReplyKeepsTheLinesBetweenTheMarks) {
  struct Case {
    const char* name;
    Lines received;
    Lines kept;
    std::size_t taken;
  } cases[] = {
      {"greeting dropped",
       {"hello", "201 ok", "alpha", "beta", "201", "late"},
       {"alpha", "beta"},
       5},
      {"marks only by their first three bytes", {"201x", "", "a", "201 end"}, {"", "a"}, 4},
      {"no closing mark", {"201", "only"}, {"only"}, 2},
      {"no mark at all", {"hello", "alpha 1.1.1.1"}, {}, 2},
      {"a line starting 20 is no mark", {"201", "20 x", "201"}, {"20 x"}, 3},
      {"nothing", {}, {}, 0},
  };
  for (const Case& c : cases) {
    TTrackerReply reply;
    EXPECT_EQ(Feed(reply, c.received), c.taken) << c.name;
    EXPECT_EQ(reply.Lines(), c.kept) << c.name;
  }
}

TEST(TrackerListTest, ReplyStopsAtItsSizeLimit) {
  TTrackerReply reply;
  ASSERT_TRUE(reply.Add("201"));
  const std::string block(1024 * 1024, 'x');
  std::size_t added = 0;
  // The cap of 100 blocks ends the test if the limit never takes hold. The equality below needs
  // MaxBytes to be a whole number of these 1 MiB blocks.
  while (reply.Add(block))
    ASSERT_LT(++added, 100u) << "never stopped";
  EXPECT_EQ(reply.Lines().size() * block.size(), TTrackerReply::MaxBytes);
}

TEST(TrackerListTest, ReplyStopsAtItsLineLimitTakenOrNot) {
  TTrackerReply reply;
  ASSERT_TRUE(reply.Add("201"));
  std::size_t taken = 0;
  // Adds MaxLines - 1 rows, half of them empty, and takes them out at every thousandth. Neither
  // emptiness nor taking lines out may lower the count, or a long reply could run on without end.
  for (std::size_t i = 1; i < TTrackerReply::MaxLines; ++i) {
    ASSERT_TRUE(reply.Add(i % 2 ? "row" : ""));
    if (i % 1000 == 0)
      taken += reply.TakeLines().size();
  }
  EXPECT_FALSE(reply.Add("row")) << "the last line still counts";
  // The row that made Add return false was kept too, so the sum is MaxLines and not one less.
  EXPECT_EQ(taken + reply.Lines().size(), TTrackerReply::MaxLines);
}

// TakeLines hands over the lines gathered so far and empties the list, so a caller can show rows
// while the reply is still coming in. Started stays true after the closing mark, and lines not yet
// taken can still be fetched then.
TEST(TrackerListTest, ReplyHandsOutItsLinesAsTheyArrive) {
  TTrackerReply reply;
  reply.Add("hello");
  EXPECT_FALSE(reply.Started());
  reply.Add("201 servers");
  EXPECT_TRUE(reply.Started());
  reply.Add("alpha");
  reply.Add("beta");
  EXPECT_EQ(reply.TakeLines(), (Lines{"alpha", "beta"}));
  EXPECT_TRUE(reply.Lines().empty());
  reply.Add("gamma");
  EXPECT_FALSE(reply.Add("201"));
  EXPECT_TRUE(reply.Started());
  EXPECT_EQ(reply.TakeLines(), (Lines{"gamma"}));
}

// A line with content gives exactly five columns, padded with empty ones or cut after the fifth; a
// line of blanks gives none at all. Quotes keep words together, and a control byte at the front is
// skipped while 0xff and 0x7f stay.
TEST(TrackerListTest, SplitTrackerLineTable) {
  struct Case {
    std::string line;
    Lines columns;
  } cases[] = {
      {"alpha 10.0.0.1 anon 64 fast", {"alpha", "10.0.0.1", "anon", "64", "fast"}},
      {" \"My Server\" 10.0.0.7:2121 anon 64 \"Open to all\" ",
       {"My Server", "10.0.0.7:2121", "anon", "64", "Open to all"}},
      {"short host anon", {"short", "host", "anon", "", ""}},
      {"long host anon 5 words without quotes", {"long", "host", "anon", "5", "words"}},
      {"\x01\xff\x7f junk", {"\xff\x7f", "junk", "", "", ""}},
      {"\t \r", {}},
      {"", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SplitTrackerLine(c.line), c.columns) << "line '" << c.line << "'";
}

// Text columns ignore letter case. Column 3 compares numbers, with anything unreadable or beyond
// int taken as 0, so "junk" sorts before "9" and after "-5". In column 5 online rows come first by
// their time, and in column 6 "yes" comes before "no" and "no" before an empty cell.
TEST(TrackerListTest, CompareTrackerRowsTable) {
  struct Case {
    std::string a, b;
    int column;
    bool ascending;
    int sign;
  } cases[] = {
      {"alpha", "Beta", 0, true, -1},
      {"alpha", "Beta", 0, false, 1},
      {"ALPHA", "alpha", 1, true, 0},
      {"t0", "t1", 2, true, -1},
      {"9", "10", 3, true, -1},
      {"9", "10", 2, true, 1}, // text outside column 3
      {"junk", "9", 3, true, -1},
      {"junk", "0", 3, true, 0},
      {"-5", "junk", 3, true, -1},
      {"3000000000", "1", 3, true, -1}, // beyond int: 0
      {"12x", "", 3, true, 0},
      {"10", "9", 3, false, -1},
      // The check's columns by what they say, not as text.
      {"online 9 ms", "online 10 ms", 5, true, -1},
      {"refused", "online 10 ms", 5, true, 1},
      {"refused", "online 10 ms", 5, false, -1},
      {"yes", "no", 6, true, -1},
      {"", "no", 6, true, 1},
  };
  for (const Case& c : cases) {
    int result = CompareTrackerRows(c.a, c.b, c.column, c.ascending);
    // Reduces the result to -1, 0 or 1, as callers may rely on its sign but not on its size.
    EXPECT_EQ((result > 0) - (result < 0), c.sign)
        << "'" << c.a << "' vs '" << c.b << "' column " << c.column;
  }
}
