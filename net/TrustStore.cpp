/*
 * Keeps one stored fingerprint per key, a newer one replacing the older, and a separate set of
 * pairs for this run, where one key may have several.
 */
#include "net/TrustStore.h"

std::string TTrustStore::Key(const std::string& host, unsigned port) {
  return host + ":" + std::to_string(port);
}

void TTrustStore::Load(const std::string& key, const std::string& fingerprint) {
  std::lock_guard<std::mutex> hold(FMutex);
  FStored[key] = fingerprint;
}

void TTrustStore::Store(const std::string& key, const std::string& fingerprint) {
  // Load locks and unlocks by itself. Holding the non-recursive mutex here would deadlock, and
  // OnStore may call back into the store.
  Load(key, fingerprint);
  if (OnStore)
    OnStore(key, fingerprint);
}

void TTrustStore::TrustForRun(const std::string& key, const std::string& fingerprint) {
  std::lock_guard<std::mutex> hold(FMutex);
  FForRun.insert({key, fingerprint});
}

std::string TTrustStore::Stored(const std::string& key) const {
  std::lock_guard<std::mutex> hold(FMutex);
  auto found = FStored.find(key);
  return found == FStored.end() ? std::string() : found->second;
}

bool TTrustStore::TrustedForRun(const std::string& key, const std::string& fingerprint) const {
  std::lock_guard<std::mutex> hold(FMutex);
  return FForRun.count({key, fingerprint}) != 0;
}
