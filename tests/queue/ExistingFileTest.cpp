/*
 * Table tests for the decision about a target that already exists, and for the names of the
 * answers. Each row gives an answer with the size and time of source and target, and expects an
 * action and the offset to start from. The names must survive a round trip, and an unknown name
 * yields the fallback passed in.
 */
#include "queue/ExistingFile.h"

#include <gtest/gtest.h>

namespace {

using TAction = TExistsDecision::TAction;

struct ExistsCase {
  TExistsAnswer Answer;
  TFileFacts Source;
  TFileFacts Target;
  TAction Action;
  uint64_t StartOffset;
};

TEST(ExistingFileTest, EachAnswerOnEachKindOfTarget) {
  // Size first, then the modification time; nullopt is a time not known. OverwriteIfNewer needs
  // both times and a source strictly later than the target, otherwise it skips.
  const TFileFacts older{100, 1000}, newer{100, 2000}, timeless{100, std::nullopt};
  // For a resume of a 100-byte source, a target of 40 bytes starts at offset 40, one of 100 has
  // nothing left to fetch and is skipped, and one of 140 cannot be a beginning of the source, so
  // the user is asked.
  const TFileFacts beginning{40, 3000}, sameSize{100, 3000}, longer{140, 500};
  const ExistsCase cases[] = {
      {TExistsAnswer::Overwrite, newer, older, TAction::Replace, 0},
      {TExistsAnswer::Overwrite, older, longer, TAction::Replace, 0},
      {TExistsAnswer::OverwriteIfNewer, newer, older, TAction::Replace, 0},
      {TExistsAnswer::OverwriteIfNewer, older, newer, TAction::Skip, 0},
      {TExistsAnswer::OverwriteIfNewer, older, older, TAction::Skip, 0},
      {TExistsAnswer::OverwriteIfNewer, timeless, older, TAction::Skip, 0},
      {TExistsAnswer::OverwriteIfNewer, newer, timeless, TAction::Skip, 0},
      {TExistsAnswer::Resume, older, beginning, TAction::Resume, 40},
      {TExistsAnswer::Resume, older, {0, std::nullopt}, TAction::Resume, 0},
      {TExistsAnswer::Resume, older, {99, std::nullopt}, TAction::Resume, 99},
      {TExistsAnswer::Resume, older, sameSize, TAction::Skip, 0},
      {TExistsAnswer::Resume, older, longer, TAction::Ask, 0},
      {TExistsAnswer::Rename, newer, older, TAction::Rename, 0},
      {TExistsAnswer::Skip, newer, older, TAction::Skip, 0},
      {TExistsAnswer::Ask, newer, older, TAction::Ask, 0},
  };
  for (const ExistsCase& c : cases) {
    const TExistsDecision decision = DecideExisting(c.Answer, c.Source, c.Target);
    SCOPED_TRACE(ExistsAnswerName(c.Answer) + " source " + std::to_string(c.Source.Size) +
                 " target " + std::to_string(c.Target.Size));
    EXPECT_EQ(decision.Action, c.Action);
    EXPECT_EQ(decision.StartOffset, c.StartOffset);
    // A skip says why.
    if (c.Action == TAction::Skip) {
      EXPECT_FALSE(decision.Reason.empty());
    }
  }
}

TEST(ExistingFileTest, TheSettingsWordsReadBackAndUnknownWordsTakeTheDefault) {
  for (TExistsAnswer answer :
       {TExistsAnswer::Ask, TExistsAnswer::Overwrite, TExistsAnswer::OverwriteIfNewer,
        TExistsAnswer::Resume, TExistsAnswer::Rename, TExistsAnswer::Skip})
    EXPECT_EQ(ExistsAnswerFromName(ExistsAnswerName(answer), TExistsAnswer::Ask), answer);
  // Rename reads back from its own name above, so the fallback here shows that this spelling is
  // not that name.
  EXPECT_EQ(ExistsAnswerFromName("rename", TExistsAnswer::Ask), TExistsAnswer::Ask);
  EXPECT_EQ(ExistsAnswerFromName("", TExistsAnswer::Rename), TExistsAnswer::Rename);
}

} // namespace
