/*
 * Decides whether a connection may go on with the certificate a server presented, and words the
 * question for the user when the facts leave it open. GatherTrustFacts reads the certificate and
 * the store, DecideTrust turns those facts alone into a verdict, and ApplyTrustAnswer records a
 * positive answer under the key that a later gathering looks up. CertificateReport builds the text
 * to show with the question.
 */
#include "net/CertificateTrust.h"

#include "net/TrustStore.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

TTrustVerdict DecideTrust(const TTrustFacts& facts) {
  if (facts.Verified)
    return TTrustVerdict::Accept;
  // Without a certificate there is nothing the user could have trusted.
  if (facts.Fingerprint.empty())
    return TTrustVerdict::Refuse;
  // An empty fingerprint has been refused above, so an empty Stored cannot pass as a match here.
  if (facts.TrustedForRun || facts.Fingerprint == facts.Stored)
    return TTrustVerdict::Accept;
  if (!facts.CanAsk)
    return TTrustVerdict::Refuse;
  // With A stored and B presented the question is about a change; with nothing stored, about an
  // unknown certificate.
  return facts.Stored.empty() ? TTrustVerdict::AskUntrusted : TTrustVerdict::AskChanged;
}

TTrustFacts GatherTrustFacts(const TTlsCertificate& certificate, const TTrustStore* store,
                             const std::string& key, bool canAsk) {
  TTrustFacts facts;
  facts.Verified = certificate.Verified();
  facts.Fingerprint = certificate.Fingerprint;
  facts.CanAsk = canAsk;
  // Without a store both fields keep their defaults, so an unverified certificate ends in a
  // question or a refusal.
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
  // Leaves the store untouched, so a fingerprint stored earlier stays.
  case TTrustAnswer::Cancel:
    break;
  }
  return false;
}

namespace {

// A field of the report on one line: the server chose its text, and a line
// break in it could show a line that seems to be another field. Breaks
// (CR, LF, VT, FF, NEL and the Unicode line and paragraph separators) show
// as escapes.
std::string OneLine(const std::string& text) {
  static const std::pair<std::string_view, const char*> breaks[] = {{"\r", "\\r"},
                                                                    {"\n", "\\n"},
                                                                    {"\v", "\\v"},
                                                                    {"\f", "\\f"},
                                                                    {"\xC2\x85", "\\u0085"},
                                                                    {"\xE2\x80\xA8", "\\u2028"},
                                                                    {"\xE2\x80\xA9", "\\u2029"}};
  std::string line;
  for (std::size_t i = 0; i < text.size();) {
    const auto found = std::find_if(std::begin(breaks), std::end(breaks), [&](const auto& b) {
      // Near the end of the text substr yields fewer bytes than the pattern, so a cut-off sequence
      // does not match and is copied byte by byte.
      return std::string_view(text).substr(i, b.first.size()) == b.first;
    });
    if (found == std::end(breaks)) {
      line += text[i++];
    } else {
      line += found->second;
      // Skips the whole sequence: for C2 85, i moves by 2 while six characters are added.
      i += found->first.size();
    }
  }
  return line;
}

} // namespace

std::string CertificateReport(const TTlsCertificate& certificate, TTrustVerdict verdict,
                              const std::string& key) {
  std::string text;
  const std::string server = OneLine(TTrustStore::ServerName(key));
  if (verdict == TTrustVerdict::AskChanged)
    text = "The certificate of " + server +
           " has changed since you trusted it. This may mean that someone is intercepting the "
           "connection.\r\r";
  else
    text = "The certificate of " + server + " could not be verified.\r\r";
  // CR separates the fields, so each value goes through OneLine first; an empty Problem shows as a
  // dash.
  text +=
      "Reason: " + (certificate.Problem.empty() ? std::string("-") : OneLine(certificate.Problem)) +
      "\rSubject: " + OneLine(certificate.Subject) + "\rIssuer: " + OneLine(certificate.Issuer) +
      "\rValid from: " + OneLine(certificate.NotBefore) +
      "\rValid until: " + OneLine(certificate.NotAfter) +
      "\rSHA-256 fingerprint: " + OneLine(certificate.Fingerprint);
  return text;
}
