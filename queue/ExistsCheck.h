#pragma once

#include "queue/ExistsQuestion.h"

#include <functional>
#include <string>

class TFTPSocket;

// The answer in force applied to a taken target. The times are filled in
// (through `fillTimes`) only when the answer needs them: "Overwrite if newer"
// and a question, which shows them. Where the answer is to ask, `ask` gives
// the user's; an answer that cannot be carried out (a resume onto a longer
// file) is a skip with its reason.
TExistsDecision ResolveExisting(TExistsAnswer answer, TExistsQuestion& question,
                                const std::function<void(TExistsQuestion&)>& fillTimes,
                                const std::function<TExistsAnswer(const TExistsQuestion&)>& ask);

// A regular file (not a link, not a folder) is at `path`.
bool IsPlainFile(const std::string& path);
// The size and modification time of a local file; none when it cannot be read.
TFileFacts LocalFileFacts(const std::string& path);
// "name(2)", "name(3)", ... in the server's current folder: the first name
// SIZE does not answer for.
std::string FreeRemoteName(TFTPSocket& conn, const std::string& name);
