#pragma once

#include <string>

typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_session_st SSL_SESSION;
typedef struct ssl_st SSL;

// The TLS client settings of one FTP connection and its data connections:
// trusted authorities (the system's plus an optional PEM file), the highest
// protocol version, and the newest session the control connection received,
// which every data connection resumes.
class TTlsContext {
public:
  // `maxVersion` 0 allows the newest; raises when `caFile` cannot be read.
  TTlsContext(const std::string& caFile, int maxVersion);
  ~TTlsContext();
  TTlsContext(const TTlsContext&) = delete;
  TTlsContext& operator=(const TTlsContext&) = delete;

  SSL_CTX* Get() const { return FContext; }
  // Sessions (TLS 1.2 ids and TLS 1.3 tickets) arriving on `ssl` are kept.
  void KeepSessionsOf(SSL* ssl);
  // The newest kept session, or null; owned by the context.
  SSL_SESSION* NewestSession() const { return FNewest; }

private:
  static int NewSession(SSL* ssl, SSL_SESSION* session);

  SSL_CTX* FContext = nullptr;
  SSL* FSessionSource = nullptr;
  SSL_SESSION* FNewest = nullptr;
};
