/*
 * Decides what happens to a transfer whose target exists, from the chosen answer and the sizes and
 * times of both files. DecideExisting settles the plain answers itself and hands the two that
 * compare the files to IfNewer and GoOn. It touches no file, and an outcome of Ask leaves the
 * choice to the caller.
 */
#include "queue/ExistingFile.h"

#include <array>
#include <utility>

namespace {

using TAction = TExistsDecision::TAction;

const std::array<std::pair<TExistsAnswer, const char*>, 6> Names = {{
    {TExistsAnswer::Ask, "Ask"},
    {TExistsAnswer::Overwrite, "Overwrite"},
    {TExistsAnswer::OverwriteIfNewer, "OverwriteIfNewer"},
    {TExistsAnswer::Resume, "Resume"},
    {TExistsAnswer::Rename, "Rename"},
    {TExistsAnswer::Skip, "Skip"},
}};

TExistsDecision IfNewer(const TFileFacts& source, const TFileFacts& target) {
  if (!source.Modified || !target.Modified)
    return {TAction::Skip, 0, "the times are not known, so it is not known which is newer"};
  // Equal times skip too: 100 against 100 keeps the target, 101 against 100 replaces it.
  if (*source.Modified <= *target.Modified)
    return {TAction::Skip, 0, "the existing file is as new or newer"};
  return {TAction::Replace, 0, ""};
}

TExistsDecision GoOn(const TFileFacts& source, const TFileFacts& target) {
  // Equality is tested first, so two empty files skip; past both tests the target is shorter, and
  // 300 bytes of 1000 resume at offset 300.
  if (target.Size == source.Size)
    return {TAction::Skip, 0, "the existing file is as long as the source: nothing to go on with"};
  if (target.Size > source.Size)
    return {TAction::Ask, 0,
            "the existing file is longer than the source: it cannot be its beginning"};
  return {TAction::Resume, target.Size, ""};
}

} // namespace

TExistsAnswer ExistsAnswerFromName(const std::string& name, TExistsAnswer fallback) {
  for (const auto& [answer, text] : Names)
    if (name == text)
      return answer;
  return fallback;
}

std::string ExistsAnswerName(TExistsAnswer answer) {
  for (const auto& [known, text] : Names)
    if (known == answer)
      return text;
  return "Ask";
}

TExistsDecision DecideExisting(TExistsAnswer answer, const TFileFacts& source,
                               const TFileFacts& target) {
  switch (answer) {
  case TExistsAnswer::Overwrite:
    return {TAction::Replace, 0, ""};
  case TExistsAnswer::OverwriteIfNewer:
    return IfNewer(source, target);
  case TExistsAnswer::Resume:
    return GoOn(source, target);
  case TExistsAnswer::Rename:
    return {TAction::Rename, 0, ""};
  case TExistsAnswer::Skip:
    return {TAction::Skip, 0, "the file exists already"};
  case TExistsAnswer::Ask:
    break;
  }
  // Also reached by a value outside the enumerators.
  return {TAction::Ask, 0, ""};
}
