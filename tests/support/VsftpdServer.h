#pragma once

#include "ExternalServer.h"
#include "TempDir.h"
#include "TestCertificates.h"

#include <memory>
#include <string>

// Debian's vsftpd on a free port of 127.0.0.1 (or ::1) with a configuration of its own
// in a temporary folder: TLS required for the local user's logins and data
// (and for anonymous data), data connections must resume the control
// connection's session, uploads must end with close_notify. Needs root.
class VsftpdServer {
public:
  enum class TCertificate { Trusted, SelfSigned, WrongName, Expired };
  struct TOptions {
    bool Tls = true;
    TCertificate Certificate = TCertificate::Trusted;
    // 127.0.0.1 or ::1; the certificates name both.
    std::string Host = "127.0.0.1";
    // The server's TLS 1.2 suites (OpenSSL's cipher list).
    std::string Ciphers = "HIGH";
  };

  // The local user the server knows (made by the first server that needs it).
  static const char* const LocalUser;
  static const char* const LocalPass;

  explicit VsftpdServer(const TOptions& options);
  VsftpdServer() : VsftpdServer(TOptions{}) {}
  ~VsftpdServer();

  // Why the server cannot run here, empty when it runs.
  const std::string& Unavailable() const { return FUnavailable; }
  // True when that is the machine's lack (no root, a package missing), not a fault.
  bool Skippable() const { return FSkippable; }
  int Port() const { return FServer ? FServer->Port() : 0; }
  const std::string& Host() const { return FHost; }
  const TestCertificates& Certificates() const { return *FCertificates; }
  // Anonymous users see AnonDir (with a writable "upload" folder), the local user LocalDir.
  std::string AnonDir() const { return FDir.Path() + "/anon"; }
  std::string LocalDir() const { return FDir.Path() + "/local"; }
  std::string Log() const;

  // Prints the server's log when the test has failed by the end of the scope.
  class LogOnFailure {
  public:
    explicit LogOnFailure(const VsftpdServer& server) : FServer(server) {}
    ~LogOnFailure();

  private:
    const VsftpdServer& FServer;
  };

private:
  std::string WriteConfig(const TOptions& options, int port) const;
  bool GreetsAsVsftpd() const;
  std::string Banner() const;

  std::string FHost;
  TempDir FDir;
  std::unique_ptr<TestCertificates> FCertificates;
  std::unique_ptr<ExternalServer> FServer;
  std::string FUnavailable;
  bool FSkippable = false;
};

// GTEST_SKIP from a test body when the server cannot run.
#define SKIP_WITHOUT_VSFTPD(server)                                                                \
  if (!(server).Unavailable().empty())                                                             \
  GTEST_SKIP() << (server).Unavailable()
