#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What to do when a transfer's target already exists: the local name of a
// download, or a name in the server's folder for an upload.
enum class TExistsAnswer { Ask, Overwrite, OverwriteIfNewer, Resume, Rename, Skip };

// "Ask", "Overwrite", "OverwriteIfNewer", "Resume", "Rename", "Skip": the
// setting's words; anything else reads as `fallback`.
TExistsAnswer ExistsAnswerFromName(const std::string& name, TExistsAnswer fallback);
std::string ExistsAnswerName(TExistsAnswer answer);

// The two files as far as they are known.
struct TFileFacts {
  uint64_t Size = 0;
  // Seconds since 1970 (UTC); none when unknown.
  std::optional<int64_t> Modified;
};

struct TExistsDecision {
  enum class TAction {
    Replace, // the whole file, over the target
    Resume,  // the rest, from StartOffset (the target's size)
    Rename,  // the whole file under a free name beside the target
    Skip,    // nothing; Reason says why
    Ask,     // the user is asked
  };
  TAction Action = TAction::Ask;
  uint64_t StartOffset = 0;
  std::string Reason;
};

// The answer applied to the source and the target that is there already.
// Nothing is replaced on a guess: "if newer" with a time unknown skips, and
// a target that cannot be the beginning of the source (it is as long or
// longer) is not resumed.
TExistsDecision DecideExisting(TExistsAnswer answer, const TFileFacts& source,
                               const TFileFacts& target);
