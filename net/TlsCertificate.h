#pragma once

#include <string>

// What the user is shown about a server's certificate.
struct TTlsCertificate {
  std::string Subject;
  std::string Issuer;
  std::string NotBefore;
  std::string NotAfter;
  // SHA-256 of the DER form, upper-case hex pairs joined by ":".
  std::string Fingerprint;
  // Why the check failed; empty when the certificate verified for the host.
  std::string Problem;

  bool Verified() const { return Problem.empty(); }
};
