// The rules behind Edit: when the server's copy counts as changed, and what
// follows an answer to "the local copy was saved".
#include "ui/EditedCopy.h"

#include <gtest/gtest.h>

namespace {

// Only the facts that Seen holds are compared. {5, no time} against {5, 2000} is Unchanged because
// the new time has nothing to be held against, while {5, no time} against {7, 2000} is Changed by
// its size alone. A fact that was seen and is now missing counts as a difference. Unknown is left
// for a Seen with neither fact, whatever Now says.
TEST(EditedCopy, TheServersCopyChangedWhenAFactItGaveDiffersOrIsGone) {
  struct Case {
    TServerFacts Seen, Now;
    TServerCopy Expected;
  };
  const Case cases[] = {
      {{5, 1000}, {5, 1000}, TServerCopy::Unchanged},
      {{5, 1000}, {6, 1000}, TServerCopy::Changed},
      {{5, 1000}, {5, 1001}, TServerCopy::Changed},
      {{5, 1000}, {5, std::nullopt}, TServerCopy::Changed}, // MDTM refused now: gone?
      {{5, 1000}, {std::nullopt, std::nullopt}, TServerCopy::Changed},
      {{5, std::nullopt}, {5, 2000}, TServerCopy::Unchanged}, // no time to compare
      {{5, std::nullopt}, {7, 2000}, TServerCopy::Changed},
      {{std::nullopt, 1000}, {9, 1000}, TServerCopy::Unchanged},
      {{0, 1000}, {0, 1000}, TServerCopy::Unchanged}, // empty files are files
      {{std::nullopt, std::nullopt}, {5, 1000}, TServerCopy::Unknown},
      {{std::nullopt, std::nullopt}, {std::nullopt, std::nullopt}, TServerCopy::Unknown},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CompareServerCopy(c.Seen, c.Now), c.Expected)
        << DescribeServerFacts(c.Seen) << " -> " << DescribeServerFacts(c.Now);
}

// The server's copy matters only to the Upload answer, and only Changed leads to the question:
// Unknown uploads without asking, since no difference was found.
TEST(EditedCopy, AnUploadOverAChangedCopyIsAskedFirst) {
  struct Case {
    TSaveAnswer Answer;
    TServerCopy Server;
    TEditStep Expected;
  };
  const Case cases[] = {
      {TSaveAnswer::Upload, TServerCopy::Unchanged, TEditStep::Upload},
      {TSaveAnswer::Upload, TServerCopy::Unknown, TEditStep::Upload},
      {TSaveAnswer::Upload, TServerCopy::Changed, TEditStep::AskOverwrite},
      {TSaveAnswer::Discard, TServerCopy::Changed, TEditStep::StopWatching},
      {TSaveAnswer::Discard, TServerCopy::Unchanged, TEditStep::StopWatching},
      {TSaveAnswer::KeepWatching, TServerCopy::Changed, TEditStep::KeepWatching},
      {TSaveAnswer::KeepWatching, TServerCopy::Unchanged, TEditStep::KeepWatching},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StepAfterSave(c.Answer, c.Server), c.Expected)
        << static_cast<int>(c.Answer) << " " << static_cast<int>(c.Server);
}

TEST(EditedCopy, TheFactsAreWrittenAsFarAsTheyAreKnown) {
  EXPECT_EQ(DescribeServerFacts({5, 1798297445}), "5 bytes, changed 2026-12-26 15:04:05 UTC");
  EXPECT_EQ(DescribeServerFacts({1, std::nullopt}), "1 byte");
  // A time of 0 is a known time and is written as the epoch; only nullopt leaves the part out.
  EXPECT_EQ(DescribeServerFacts({std::nullopt, 0}), "changed 1970-01-01 00:00:00 UTC");
  // With neither fact known the text is empty, not a placeholder.
  EXPECT_EQ(DescribeServerFacts({}), "");
}

} // namespace
