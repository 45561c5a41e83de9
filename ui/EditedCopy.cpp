/*
 * Decides what becomes of a server's file after its local copy was saved. CompareServerCopy()
 * weighs the facts seen earlier against those of now, and StepAfterSave() turns that verdict and
 * the user's answer into the next step. DescribeServerFacts() words the facts for the user.
 */
#include "ui/EditedCopy.h"

#include <ctime>

namespace {

// Unchanged or Changed for one fact; nothing when it was not known at download.
template <typename T>
std::optional<bool> FactChanged(const std::optional<T>& seen, const std::optional<T>& now) {
  if (!seen)
    return std::nullopt;
  // A fact the server gave and now refuses: the file is likely gone or replaced.
  return !now || *now != *seen;
}

} // namespace

TServerCopy CompareServerCopy(const TServerFacts& seen, const TServerFacts& now) {
  const std::optional<bool> size = FactChanged(seen.Size, now.Size);
  const std::optional<bool> time = FactChanged(seen.Modified, now.Modified);
  if (!size && !time)
    return TServerCopy::Unknown;
  // One known difference is enough: the same size with a new time gives Changed. A fact missing at
  // download counts as no change.
  return size.value_or(false) || time.value_or(false) ? TServerCopy::Changed
                                                      : TServerCopy::Unchanged;
}

TEditStep StepAfterSave(TSaveAnswer answer, TServerCopy server) {
  switch (answer) {
  case TSaveAnswer::Upload:
    // Only a proven change asks first; Unknown uploads at once, just as Unchanged does.
    return server == TServerCopy::Changed ? TEditStep::AskOverwrite : TEditStep::Upload;
  case TSaveAnswer::Discard:
    return TEditStep::StopWatching;
  case TSaveAnswer::KeepWatching:
    break;
  }
  return TEditStep::KeepWatching;
}

std::string DescribeServerFacts(const TServerFacts& facts) {
  std::string text;
  if (facts.Size)
    text = std::to_string(*facts.Size) + (*facts.Size == 1 ? " byte" : " bytes");
  if (facts.Modified) {
    const std::time_t seconds = *facts.Modified;
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[32] = {};
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S UTC", &utc);
    text += (text.empty() ? "changed " : ", changed ") + std::string(stamp);
  }
  return text;
}
