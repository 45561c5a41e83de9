#pragma once

#include "net/TlsCertificate.h"

#include <string>

class TTrustStore;

// What happens with a server's certificate.
enum class TTrustVerdict {
  Accept,
  // Ask: not verified and never trusted for this server.
  AskUntrusted,
  // Ask: a fingerprint stored for this server differs (a possible attack).
  AskChanged,
  // Nobody can be asked (the worker), and it is not trusted.
  Refuse,
};

// The user's answer to the certificate dialog.
enum class TTrustAnswer { TrustAlways, ConnectOnce, Cancel };

struct TTrustFacts {
  bool Verified = false;
  std::string Fingerprint;
  // The fingerprint stored for this host:port, empty when none.
  std::string Stored;
  bool TrustedForRun = false;
  bool CanAsk = false;
};

TTrustVerdict DecideTrust(const TTrustFacts& facts);
TTrustFacts GatherTrustFacts(const TTlsCertificate& certificate, const TTrustStore* store,
                             const std::string& key, bool canAsk);
// Records the answer; true when the connection may go on. A changed
// certificate trusted anew replaces the stored fingerprint.
bool ApplyTrustAnswer(TTrustAnswer answer, TTrustStore& store, const std::string& key,
                      const std::string& fingerprint);

// The dialog's text: what is wrong, then the certificate's details.
std::string CertificateReport(const TTlsCertificate& certificate, TTrustVerdict verdict,
                              const std::string& key);
