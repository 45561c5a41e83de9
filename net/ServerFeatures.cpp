/*
 * Turns the lines of a FEAT reply into a map from feature word to parameters and answers questions
 * from it. Words are put in upper case both when stored and when looked up, which is what makes
 * the matching ignore case. The parameters stay as one text, which MlstFactsToAsk and AuthTls
 * split again when asked.
 */
#include "net/ServerFeatures.h"

#include "net/TextTokens.h"

#include <cctype>

namespace {

std::string Upper(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

} // namespace

TServerFeatures TServerFeatures::FromReply(const std::vector<std::string>& lines) {
  TServerFeatures features;
  for (const std::string& line : lines) {
    std::string rest = TrimControls(line), word;
    SplitOff(rest, " ", word);
    if (word.empty())
      continue;
    // For a repeated word emplace changes nothing and `at` is the entry already there, so "AUTH
    // SSL" and then "AUTH TLS" become "SSL;TLS".
    auto [at, added] = features.FFeatures.emplace(Upper(word), TrimControls(rest));
    if (!added && !rest.empty())
      at->second += ";" + TrimControls(rest);
  }
  return features;
}

bool TServerFeatures::Has(const std::string& word) const {
  return FFeatures.count(Upper(word)) != 0;
}

std::string TServerFeatures::Parameters(const std::string& word) const {
  auto found = FFeatures.find(Upper(word));
  return found == FFeatures.end() ? std::string() : found->second;
}

std::string TServerFeatures::MlstFactsToAsk() const {
  // The server's facts, upper case, with whether each is on ("*").
  std::map<std::string, bool> listed;
  std::string rest = Parameters("MLST"), fact;
  while (!rest.empty()) {
    SplitOff(rest, ";", fact);
    const bool on = !fact.empty() && fact.back() == '*';
    if (on)
      fact.pop_back();
    if (!fact.empty())
      listed[Upper(fact)] = on;
  }
  std::string ask;
  bool needed = false;
  for (const char* used : {"type", "size", "modify", "UNIX.mode"}) {
    auto found = listed.find(Upper(used));
    if (found == listed.end())
      continue;
    ask += std::string(used) + ";";
    needed = needed || !found->second;
  }
  // With "type*;size*;modify;" the fact modify is off, so the answer is "type;size;modify;". Facts
  // already on are named too, because OPTS MLST replaces the whole selection.
  return needed ? ask : std::string();
}

bool TServerFeatures::AuthTls() const {
  std::string rest = Upper(Parameters("AUTH")), name;
  while (!rest.empty()) {
    NextToken(rest, " ;", name);
    if (name == "TLS")
      return true;
  }
  return false;
}

bool TServerFeatures::RestStream() const {
  return Upper(Parameters("REST")) == "STREAM";
}
