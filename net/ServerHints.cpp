/*
 * Keeps one map from login to what was learned about its server, guarded by one mutex. Questions
 * go through Known, which copies the entry under the lock; the Note methods lock for themselves
 * and create the entry when it is missing. The mutex is not recursive, so Known must not be called
 * with it held.
 */
#include "net/ServerHints.h"

#include <algorithm>
#include <cctype>

TServerHints::TKey TServerHints::KeyOf(const TFtpLogin& login) {
  // Only the host is put in lower case: "HOST" and "host" share an entry, users "Bob" and "bob" do
  // not. Keys are compared exactly, so one built without this function can miss its entry.
  TKey key{login.Host, login.Port, login.User};
  std::transform(key.Host.begin(), key.Host.end(), key.Host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return key;
}

TServerHints::TKnown TServerHints::Known(const TKey& login) const {
  std::lock_guard hold(FMutex);
  auto found = FKnown.find(login);
  // A login not seen yet reads as all flags false and no features, and asking adds no entry.
  return found == FKnown.end() ? TKnown{} : found->second;
}

bool TServerHints::RefusesAuthTls(const TKey& login) const {
  return Known(login).AuthTlsRefused;
}

void TServerHints::NoteAuthTlsRefused(const TKey& login) {
  std::lock_guard hold(FMutex);
  FKnown[login].AuthTlsRefused = true;
}

bool TServerHints::EpsvUnusable(const TKey& login) const {
  return Known(login).EpsvUnusable;
}

void TServerHints::NoteEpsvUnusable(const TKey& login) {
  std::lock_guard hold(FMutex);
  FKnown[login].EpsvUnusable = true;
}

std::optional<TServerFeatures> TServerHints::Features(const TKey& login) const {
  return Known(login).Features;
}

void TServerHints::NoteFeatures(const TKey& login, const TServerFeatures& features) {
  std::lock_guard hold(FMutex);
  FKnown[login].Features = features;
}

bool TServerHints::MlsdUnusable(const TKey& login) const {
  return Known(login).MlsdUnusable;
}

void TServerHints::NoteMlsdUnusable(const TKey& login) {
  std::lock_guard hold(FMutex);
  FKnown[login].MlsdUnusable = true;
}

bool TServerHints::Unknown(const TKey& login, const std::string& command) const {
  // The command is matched exactly, so it has to be written as it was in NoteUnknown.
  return Known(login).Unknown.contains(command);
}

void TServerHints::NoteUnknown(const TKey& login, const std::string& command) {
  std::lock_guard hold(FMutex);
  FKnown[login].Unknown.insert(command);
}

void TServerHints::Clear() {
  std::lock_guard hold(FMutex);
  FKnown.clear();
}

TServerHints& ProcessServerHints() {
  // Built at the first call; the language makes that happen once even when several threads arrive
  // together.
  static TServerHints hints;
  return hints;
}
