#include "net/TlsContext.h"

#include "platform/Exception.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace {
constexpr std::size_t ReadAheadBytes = 256 * 1024;
// AES-128-GCM first in both versions: as safe for this use, and cheaper per
// byte for a server that follows the client's order. TLS 1.2 then offers
// OpenSSL's default list (DEFAULT itself may only open a list), so a server
// with nothing newer still connects.
constexpr const char* Tls13Suites =
    "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256";
constexpr const char* Tls12Suites =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:ALL:!COMPLEMENTOFDEFAULT:!eNULL";
} // namespace

TTlsContext::TTlsContext(const std::string& caFile, int maxVersion) {
  FContext = SSL_CTX_new(TLS_client_method());
  if (!FContext)
    throw Exception("TLS could not be set up");
  SSL_CTX_set_min_proto_version(FContext, TLS1_2_VERSION);
  if (maxVersion > 0)
    SSL_CTX_set_max_proto_version(FContext, maxVersion);
  // The check runs during the handshake, but its outcome is judged afterwards
  // so that the user can be asked about a certificate that fails it.
  SSL_CTX_set_verify(FContext, SSL_VERIFY_NONE, nullptr);
  SSL_CTX_set_default_verify_paths(FContext);
  auto fail = [this](const std::string& message) {
    ERR_clear_error();
    SSL_CTX_free(FContext);
    throw Exception(message);
  };
  if (!caFile.empty() && SSL_CTX_load_verify_locations(FContext, caFile.c_str(), nullptr) != 1)
    fail("The certificate file '" + caFile + "' could not be read");
  SSL_CTX_set_mode(FContext, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // Records are taken from the socket in large reads, not two system calls
  // (header, body) each.
  SSL_CTX_set_read_ahead(FContext, 1);
  SSL_CTX_set_default_read_buffer_len(FContext, ReadAheadBytes);
  if (SSL_CTX_set_ciphersuites(FContext, Tls13Suites) != 1 ||
      SSL_CTX_set_cipher_list(FContext, Tls12Suites) != 1)
    fail("TLS could not be set up");
  // A data connection that ends without close_notify ends like a plain one;
  // the server's final reply still says whether the transfer was whole.
  SSL_CTX_set_options(FContext, SSL_OP_IGNORE_UNEXPECTED_EOF);
  SSL_CTX_set_session_cache_mode(FContext,
                                 SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_set_app_data(FContext, this);
  SSL_CTX_sess_set_new_cb(FContext, &TTlsContext::NewSession);
}

TTlsContext::~TTlsContext() {
  if (FNewest)
    SSL_SESSION_free(FNewest);
  SSL_CTX_free(FContext);
}

void TTlsContext::KeepSessionsOf(SSL* ssl) {
  FSessionSource = ssl;
}

int TTlsContext::NewSession(SSL* ssl, SSL_SESSION* session) {
  auto* self = static_cast<TTlsContext*>(SSL_CTX_get_app_data(SSL_get_SSL_CTX(ssl)));
  if (!self || ssl != self->FSessionSource)
    return 0;
  if (self->FNewest)
    SSL_SESSION_free(self->FNewest);
  self->FNewest = session;
  return 1; // the reference is ours now
}
