#pragma once

#include "net/FtpLogin.h"
#include "net/ServerFeatures.h"

#include <compare>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

// What servers are known not to do, learned by one connection and kept for
// the later connections of the same login while the program runs, so they
// skip a question whose answer is known. Any thread may ask and tell.
class TServerHints {
public:
  // What of a login the hints go by: the server as the user named it, its
  // port and the user (not the password, the data mode or the encryption).
  struct TKey {
    std::string Host;
    uint32_t Port = 21;
    std::string User;
    auto operator<=>(const TKey&) const = default;
  };
  // Host names are matched without letter case.
  static TKey KeyOf(const TFtpLogin& login);

  // The server refused AUTH TLS (a 5xx reply): under "auto" it is not asked again.
  bool RefusesAuthTls(const TKey& login) const;
  void NoteAuthTlsRefused(const TKey& login);
  // The port an EPSV reply names could not be reached while PASV's could
  // (a firewall that passes only PASV): PASV is sent instead.
  bool EpsvUnusable(const TKey& login) const;
  void NoteEpsvUnusable(const TKey& login);

  // The server's reply to FEAT, so a later connection need not ask.
  std::optional<TServerFeatures> Features(const TKey& login) const;
  void NoteFeatures(const TKey& login, const TServerFeatures& features);
  // MLSD was listed but sent nothing usable: listings take LIST.
  bool MlsdUnusable(const TKey& login) const;
  void NoteMlsdUnusable(const TKey& login);

  // The server answered the command (its first word) as one it does not
  // know: later files do not ask it again.
  bool Unknown(const TKey& login, const std::string& command) const;
  void NoteUnknown(const TKey& login, const std::string& command);

  // Forgets every login.
  void Clear();

private:
  struct TKnown {
    bool AuthTlsRefused = false;
    bool EpsvUnusable = false;
    bool MlsdUnusable = false;
    std::optional<TServerFeatures> Features;
    std::set<std::string> Unknown;
  };
  TKnown Known(const TKey& login) const;

  mutable std::mutex FMutex;
  std::map<TKey, TKnown> FKnown;
};

// The program's one memory, for every connection of the run.
TServerHints& ProcessServerHints();
