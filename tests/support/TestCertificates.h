#pragma once

#include <string>

// Certificates made at test time with the `openssl` command in `folder`:
// a test authority, a server certificate it signed for 127.0.0.1 and
// localhost, one it signed for another name only, one it signed that expires
// as it is made, and a self-signed one for 127.0.0.1 that nobody trusts.
class TestCertificates {
public:
  explicit TestCertificates(const std::string& folder);

  bool Made() const { return FMade; }
  std::string CaFile() const { return FFolder + "/ca.pem"; }
  std::string ServerCert() const { return FFolder + "/server.pem"; }
  std::string ServerKey() const { return FFolder + "/server.key"; }
  std::string OtherCert() const { return FFolder + "/other.pem"; }
  std::string OtherKey() const { return FFolder + "/other.key"; }
  std::string WrongNameCert() const { return FFolder + "/wrongname.pem"; }
  std::string WrongNameKey() const { return FFolder + "/wrongname.key"; }
  // Valid up to the second it was made; expired once the clock has moved on.
  std::string ExpiredCert() const { return FFolder + "/expired.pem"; }
  std::string ExpiredKey() const { return FFolder + "/expired.key"; }
  // The SHA-256 fingerprint of a PEM certificate as the client shows it.
  static std::string Fingerprint(const std::string& pemFile);

private:
  std::string FFolder;
  bool FMade = false;
};

// Runs a shell command line; true when it exits with 0.
bool RunQuietly(const std::string& commandLine);
