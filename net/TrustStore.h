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

  // "host:port": the port after the last colon, so an IPv6 host (which an
  // INI key cannot hold in brackets) still gives one key per server.
  static std::string Key(const std::string& host, unsigned port);
  // The server of a key as the user reads it: "[::1]:2121" for an IPv6 host.
  static std::string ServerName(const std::string& key);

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
