/*
 * Keeps certificate fingerprints by server key in two collections behind one mutex. FStored holds
 * one per key, so a later Load or Store replaces it; FForRun holds key and fingerprint pairs, so a
 * key may have several.
 */
#include "net/TrustStore.h"

#include "net/TextTokens.h"

std::string TTrustStore::Key(const std::string& host, unsigned port) {
  return host + ":" + std::to_string(port);
}

std::string TTrustStore::ServerName(const std::string& key) {
  const std::size_t colon = key.rfind(':');
  // At most five digits pass, so std::stoi cannot overflow: in "::1:2121" the last colon leaves
  // 2121 as the port.
  if (colon == std::string::npos || colon + 1 == key.size() ||
      key.find_first_not_of("0123456789", colon + 1) != std::string::npos || key.size() - colon > 6)
    return key;
  return FormatHostPort(key.substr(0, colon), std::stoi(key.substr(colon + 1)));
}

void TTrustStore::Load(const std::string& key, const std::string& fingerprint) {
  std::lock_guard<std::mutex> hold(FMutex);
  FStored[key] = fingerprint;
}

void TTrustStore::Store(const std::string& key, const std::string& fingerprint) {
  // Load has released the mutex by the time it returns, so OnStore may call back into the store.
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
