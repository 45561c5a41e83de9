#pragma once

#include "queue/ExistingFile.h"

#include <string>

// What the user is asked when a transfer's target is there already.
struct TExistsQuestion {
  bool Upload = false;
  // The file being sent or fetched, by its name.
  std::string Name;
  // The target: a local path for a download, a name in the server's folder
  // for an upload.
  std::string Target;
  TFileFacts Source;
  TFileFacts Existing;
};

// The user's answer: never Ask; a closed box is Skip.
struct TExistsReply {
  TExistsAnswer Answer = TExistsAnswer::Skip;
  // "Apply to the rest of this batch".
  bool ApplyToBatch = false;
};
