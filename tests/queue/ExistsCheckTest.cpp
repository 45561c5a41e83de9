#include "queue/ExistsCheck.h"

#include <gtest/gtest.h>

namespace {

using TAction = TExistsDecision::TAction;

// The answer in force, what the user would answer if asked, and what comes
// of it: whether the times were fetched, whether the user was asked.
struct TResolveCase {
  const char* Name;
  TExistsAnswer Answer;
  TFileFacts Existing;
  TExistsAnswer UserAnswer;
  TAction Action;
  bool TimesFetched;
  bool Asked;
};

TEST(ExistsCheckTest, TheAnswerInForceAsksOnlyWhereItMustAndFetchesTimesOnlyWhenNeeded) {
  const TFileFacts older{40, 1000}, longer{500, 1000};
  const TResolveCase cases[] = {
      {"overwrite", TExistsAnswer::Overwrite, older, TExistsAnswer::Skip, TAction::Replace, false,
       false},
      {"if newer", TExistsAnswer::OverwriteIfNewer, older, TExistsAnswer::Skip, TAction::Replace,
       true, false},
      {"resume", TExistsAnswer::Resume, older, TExistsAnswer::Skip, TAction::Resume, false, false},
      {"rename", TExistsAnswer::Rename, older, TExistsAnswer::Skip, TAction::Rename, false, false},
      {"skip", TExistsAnswer::Skip, older, TExistsAnswer::Overwrite, TAction::Skip, false, false},
      {"ask, overwrite", TExistsAnswer::Ask, older, TExistsAnswer::Overwrite, TAction::Replace,
       true, true},
      {"ask, resume", TExistsAnswer::Ask, older, TExistsAnswer::Resume, TAction::Resume, true,
       true},
      {"ask, no answer", TExistsAnswer::Ask, older, TExistsAnswer::Ask, TAction::Skip, true, true},
      // The setting cannot carry it out: the user is asked, with the times.
      {"resume onto longer, rename", TExistsAnswer::Resume, longer, TExistsAnswer::Rename,
       TAction::Rename, true, true},
      // Asked again it would be the same question: a skip with its reason.
      {"ask, resume onto longer", TExistsAnswer::Ask, longer, TExistsAnswer::Resume, TAction::Skip,
       true, true},
  };
  for (const TResolveCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TExistsQuestion question{
        .Name = "a.bin", .Target = "a.bin", .Source = {100, std::nullopt}, .Existing = c.Existing};
    question.Existing.Modified.reset();
    int fetched = 0, asked = 0;
    const TExistsDecision decision = ResolveExisting(
        c.Answer, question,
        [&](TExistsQuestion& q) {
          ++fetched;
          q.Source.Modified = 2000;
          q.Existing.Modified = c.Existing.Modified;
        },
        [&](const TExistsQuestion& q) {
          ++asked;
          EXPECT_TRUE(q.Source.Modified.has_value()) << "the question shows the times";
          return c.UserAnswer;
        });
    EXPECT_EQ(decision.Action, c.Action);
    EXPECT_EQ(fetched > 0, c.TimesFetched);
    EXPECT_EQ(asked, c.Asked ? 1 : 0);
    if (decision.Action == TAction::Resume) {
      EXPECT_EQ(decision.StartOffset, c.Existing.Size);
    }
    if (decision.Action == TAction::Skip) {
      EXPECT_FALSE(decision.Reason.empty());
    }
  }
}

} // namespace
