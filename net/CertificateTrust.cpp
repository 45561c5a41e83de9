/*
 * Decides whether a TLS connection may go on with the certificate the server presented. The facts
 * are gathered from the certificate and the store first, then judged without touching either, so
 * the verdict depends on those facts alone. On an Ask verdict the caller puts the question to the
 * user, and the answer is recorded and turned into go on or stop.
 */
#include "net/CertificateTrust.h"

#include "net/TrustStore.h"

TTrustVerdict DecideTrust(const TTrustFacts& facts) {
  if (facts.Verified)
    return TTrustVerdict::Accept;
  // Without a certificate there is nothing the user could have trusted.
  if (facts.Fingerprint.empty())
    return TTrustVerdict::Refuse;
  // The fingerprint is not empty here, so an empty Stored cannot match it.
  if (facts.TrustedForRun || facts.Fingerprint == facts.Stored)
    return TTrustVerdict::Accept;
  // Checked after the stored trust, so a caller that cannot ask still gets through with a
  // certificate trusted earlier.
  if (!facts.CanAsk)
    return TTrustVerdict::Refuse;
  return facts.Stored.empty() ? TTrustVerdict::AskUntrusted : TTrustVerdict::AskChanged;
}

TTrustFacts GatherTrustFacts(const TTlsCertificate& certificate, const TTrustStore* store,
                             const std::string& key, bool canAsk) {
  TTrustFacts facts;
  facts.Verified = certificate.Verified();
  facts.Fingerprint = certificate.Fingerprint;
  facts.CanAsk = canAsk;
  // Without a store both fields keep their defaults, and only a verified certificate can be
  // accepted.
  if (store) {
    facts.Stored = store->Stored(key);
    facts.TrustedForRun = store->TrustedForRun(key, certificate.Fingerprint);
  }
  return facts;
}

bool ApplyTrustAnswer(TTrustAnswer answer, TTrustStore& store, const std::string& key,
                      const std::string& fingerprint) {
  switch (answer) {
  case TTrustAnswer::TrustAlways:
    store.Store(key, fingerprint);
    return true;
  case TTrustAnswer::ConnectOnce:
    store.TrustForRun(key, fingerprint);
    return true;
  // Nothing is recorded; the caller drops the connection on false.
  case TTrustAnswer::Cancel:
    break;
  }
  return false;
}

std::string CertificateReport(const TTlsCertificate& certificate, TTrustVerdict verdict,
                              const std::string& key) {
  std::string text;
  if (verdict == TTrustVerdict::AskChanged)
    text = "The certificate of " + key +
           " has changed since you trusted it. This may mean that someone is intercepting the "
           "connection.\r\r";
  else
    text = "The certificate of " + key + " could not be verified.\r\r";
  text += "Reason: " + (certificate.Problem.empty() ? std::string("-") : certificate.Problem) +
          "\rSubject: " + certificate.Subject + "\rIssuer: " + certificate.Issuer +
          "\rValid from: " + certificate.NotBefore + "\rValid until: " + certificate.NotAfter +
          "\rSHA-256 fingerprint: " + certificate.Fingerprint;
  return text;
}
