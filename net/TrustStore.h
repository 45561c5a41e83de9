#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

// The certificates the user trusted by fingerprint, per "host:port": stored
// ones (kept in the settings through OnStore) and ones trusted for this run.
// Shared by the browsing connection and the workers, hence the lock.
class TTrustStore {
public:
  // Called (without the lock held) after Store, to write the settings.
  std::function<void(const std::string& key, const std::string& fingerprint)> OnStore;

  static std::string Key(const std::string& host, unsigned port);

  void Load(const std::string& key, const std::string& fingerprint);
  void Store(const std::string& key, const std::string& fingerprint);
  void TrustForRun(const std::string& key, const std::string& fingerprint);
  // The stored fingerprint, empty when none.
  std::string Stored(const std::string& key) const;
  bool TrustedForRun(const std::string& key, const std::string& fingerprint) const;

private:
  mutable std::mutex FMutex;
  std::map<std::string, std::string> FStored;
  std::set<std::pair<std::string, std::string>> FForRun;
};
