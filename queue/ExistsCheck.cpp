/*
 * Settles a transfer whose target exists by running DecideExisting at most twice: once with the
 * answer in force and, if that ends in Ask, once with the user's. The other functions gather what
 * such a decision needs: facts about local files and a free name on the server.
 */
#include "queue/ExistsCheck.h"

#include "net/FTPSocket.h"
#include "platform/FileUtils.h"

#include <sys/stat.h>

namespace {

using TAction = TExistsDecision::TAction;

bool NeedsTimes(TExistsAnswer answer) {
  return answer == TExistsAnswer::Ask || answer == TExistsAnswer::OverwriteIfNewer;
}

// A second question would ask the same again: what stands in the way is the reason.
TExistsDecision NoQuestion(TExistsDecision decision) {
  if (decision.Action == TAction::Ask)
    decision.Action = TAction::Skip;
  return decision;
}

} // namespace

TExistsDecision ResolveExisting(TExistsAnswer answer, TExistsQuestion& question,
                                const std::function<void(TExistsQuestion&)>& fillTimes,
                                const std::function<TExistsAnswer(const TExistsQuestion&)>& ask) {
  if (NeedsTimes(answer))
    fillTimes(question);
  TExistsDecision decision = DecideExisting(answer, question.Source, question.Existing);
  if (decision.Action != TAction::Ask)
    return decision;
  // Only Resume gets here without times, when the target is longer, say 1200 bytes against 1000.
  // Choosing Resume again gives Ask once more, which NoQuestion turns into a skip that keeps the
  // reason.
  if (answer != TExistsAnswer::Ask)
    fillTimes(question);
  const TExistsAnswer chosen = ask(question);
  if (chosen == TExistsAnswer::Ask)
    return {TAction::Skip, 0, "no answer was given"};
  return NoQuestion(DecideExisting(chosen, question.Source, question.Existing));
}

bool IsPlainFile(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

TFileFacts LocalFileFacts(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0)
    return {};
  return {static_cast<uint64_t>(info.st_size), static_cast<int64_t>(info.st_mtim.tv_sec)};
}

std::string FreeRemoteName(TFTPSocket& conn, const std::string& name) {
  return FreeFileName(name, [&](const std::string& candidate) {
    // The name itself counts as taken without asking the server.
    return candidate == name || conn.RemoteFileSize(candidate).has_value();
  });
}
