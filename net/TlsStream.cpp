#include "net/TlsStream.h"

#include "net/TlsContext.h"
#include "platform/Exception.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <memory>

namespace {

TTlsStream::TBioState& BioState(BIO* bio) {
  return *static_cast<TTlsStream::TBioState*>(BIO_get_data(bio));
}

int BioFd(BIO* bio) {
  return BioState(bio).Fd;
}

// Bytes of each receive kept for a failure: a server that writes its last
// reply in the clear onto a TLS connection shows it in them.
constexpr std::size_t KeptHead = 512;

// The socket BIO of OpenSSL writes without MSG_NOSIGNAL: a close_notify
// sent to a peer that has gone would raise SIGPIPE and end the program.
int BioWrite(BIO* bio, const char* data, int size) {
  BIO_clear_retry_flags(bio);
  ssize_t n = ::send(BioFd(bio), data, static_cast<std::size_t>(size), MSG_NOSIGNAL);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
    BIO_set_retry_write(bio);
  return static_cast<int>(n);
}

int BioRead(BIO* bio, char* data, int size) {
  BIO_clear_retry_flags(bio);
  ssize_t n = ::recv(BioFd(bio), data, static_cast<std::size_t>(size), 0);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
    BIO_set_retry_read(bio);
  if (n > 0)
    BioState(bio).Head.assign(data, std::min<std::size_t>(static_cast<std::size_t>(n), KeptHead));
  return static_cast<int>(n);
}

long BioControl(BIO*, int command, long, void*) {
  // OpenSSL flushes the BIO during the handshake and takes 0 as a failure. Nothing is buffered
  // here, so a flush has already succeeded.
  return command == BIO_CTRL_FLUSH ? 1 : 0;
}

BIO_METHOD* SocketMethod() {
  // Built once on first use, which C++ makes thread-safe, and shared by all streams for the life
  // of the program.
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "quillfen socket");
    BIO_meth_set_write(m, BioWrite);
    BIO_meth_set_read(m, BioRead);
    BIO_meth_set_ctrl(m, BioControl);
    BIO_meth_set_create(m, [](BIO* bio) {
      // OpenSSL refuses to read or write through a BIO that is not marked as initialized.
      BIO_set_init(bio, 1);
      return 1;
    });
    return m;
  }();
  return method;
}

bool IsAddress(const std::string& host) {
  unsigned char scratch[16];
  return inet_pton(AF_INET, host.c_str(), scratch) == 1 ||
         inet_pton(AF_INET6, host.c_str(), scratch) == 1;
}

std::string LastError(const char* fallback) {
  // Takes the oldest queued error and drops the rest, so nothing remains for a later call.
  unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (code == 0)
    return fallback;
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  // "error:0A000086:SSL routines::certificate verify failed" -> the last part
  std::string message = text;
  std::size_t colon = message.rfind(':');
  return colon == std::string::npos ? message : message.substr(colon + 1);
}

std::string FromBio(BIO* bio) {
  char* data = nullptr;
  // The pointer leads into the BIO's own memory, so the text is copied before the BIO is freed.
  long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

std::string NameText(const X509_NAME* name) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  // Leaving out the MSB flag keeps non-ASCII letters as UTF-8 instead of backslash escapes.
  X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  return FromBio(bio.get());
}

std::string TimeText(const ASN1_TIME* time) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  ASN1_TIME_print(bio.get(), time);
  return FromBio(bio.get());
}

std::string Fingerprint(X509* certificate) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (X509_digest(certificate, EVP_sha256(), digest, &length) != 1)
    return "";
  std::string text;
  // Holds a colon, two hex digits and the terminating zero.
  char pair[4];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, i ? ":%02X" : "%02X", digest[i]);
    text += pair;
  }
  return text;
}

} // namespace

// The first line of `bytes` when they are an FTP reply ("500 OOPS: ...")
// rather than a TLS record; empty otherwise.
std::string ClearReplyLine(const std::string& bytes) {
  const bool coded = bytes.size() > 4 && std::isdigit(static_cast<unsigned char>(bytes[0])) &&
                     std::isdigit(static_cast<unsigned char>(bytes[1])) &&
                     std::isdigit(static_cast<unsigned char>(bytes[2])) &&
                     (bytes[3] == ' ' || bytes[3] == '-');
  if (!coded)
    return "";
  std::string line = bytes.substr(0, bytes.find_first_of("\r\n"));
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 32 || c == 127)
      c = '?';
  return line;
}

TTlsStream::TTlsStream(TTlsContext& context, int fd, const std::string& host) {
  FBio.Fd = fd;
  FSsl = SSL_new(context.Get());
  BIO* bio = FSsl ? BIO_new(SocketMethod()) : nullptr;
  if (!bio) {
    SSL_free(FSsl);
    throw Exception("TLS could not be set up");
  }
  BIO_set_data(bio, &FBio);
  SSL_set_bio(FSsl, bio, bio);
  if (IsAddress(host)) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(FSsl), host.c_str());
  } else {
    SSL_set_tlsext_host_name(FSsl, host.c_str());
    SSL_set1_host(FSsl, host.c_str());
  }
  SSL_set_connect_state(FSsl);
}

TTlsStream::~TTlsStream() {
  SSL_free(FSsl);
}

void TTlsStream::Resume(TTlsContext& context) {
  // OpenSSL marks a TLS 1.3 session spent once a connection has resumed it;
  // each data connection gets a copy, so the kept one stays usable for the
  // next (the server accepts a ticket again).
  SSL_SESSION* session = context.NewestSession();
  SSL_SESSION* copy = session ? SSL_SESSION_dup(session) : nullptr;
  if (copy) {
    SSL_set_session(FSsl, copy);
    // SSL_set_session took its own reference, so this one is released.
    SSL_SESSION_free(copy);
  }
}

TTlsStream::TOutcome TTlsStream::Judge(int result) {
  FWaitEvents = 0;
  switch (SSL_get_error(FSsl, result)) {
  case SSL_ERROR_NONE:
    return TOutcome::Done;
  case SSL_ERROR_WANT_READ:
    FWaitEvents = POLLIN;
    return TOutcome::WantRead;
  case SSL_ERROR_WANT_WRITE:
    FWaitEvents = POLLOUT;
    return TOutcome::WantWrite;
  case SSL_ERROR_ZERO_RETURN:
    ERR_clear_error();
    return TOutcome::Closed;
  case SSL_ERROR_SYSCALL:
    // An end without close_notify reads as ZERO_RETURN (the context ignores
    // unexpected ends), so this is a failure such as a reset.
    FFailure = LastError("the server closed the connection");
    return TOutcome::Failed;
  default:
    FFailure = LastError("TLS protocol error");
    FClearWords = ClearReplyLine(FBio.Head);
    return TOutcome::Failed;
  }
}

TTlsStream::TOutcome TTlsStream::Handshake() {
  ERR_clear_error();
  return Judge(SSL_do_handshake(FSsl));
}

// One record comes out of each SSL_read; the records already received are
// gathered into one answer, so a large read costs one file write, not one
// per 16 KiB record.
TTlsStream::TOutcome TTlsStream::Read(char* buffer, std::size_t size, std::size_t& received) {
  received = 0;
  // An end found behind earlier data is reported now, and again on each later call.
  if (FEndSeen != TOutcome::Done) {
    FWaitEvents = 0;
    return FEndSeen;
  }
  for (;;) {
    ERR_clear_error();
    std::size_t count = 0;
    int result = SSL_read_ex(FSsl, buffer + received, size - received, &count);
    if (result == 1) {
      received += count;
      // With room for 32768 bytes, records of 16384 and 8192 are both gathered; the next attempt
      // finds nothing more, and 24576 bytes are returned as Done.
      if (received < size)
        continue;
      return Judge(result);
    }
    TOutcome outcome = Judge(result);
    if (received == 0)
      return outcome;
    // Data first; an end found after it is kept for the next call, since
    // the socket will not show it again.
    if (outcome == TOutcome::Closed || outcome == TOutcome::Failed)
      FEndSeen = outcome;
    // Judge may have asked for a wait, but there is data to deliver first.
    FWaitEvents = 0;
    return TOutcome::Done;
  }
}

TTlsStream::TOutcome TTlsStream::Write(const char* data, std::size_t size, std::size_t& sent) {
  ERR_clear_error();
  sent = 0;
  // The context allows partial writes, so sent can be less than size and the caller must go on
  // from there.
  int result = SSL_write_ex(FSsl, data, size, &sent);
  return Judge(result);
}

TTlsStream::TOutcome TTlsStream::Shutdown() {
  // OpenSSL treats a shutdown during the handshake as an error, so there is nothing to send yet.
  if (FShutDown || !SSL_is_init_finished(FSsl))
    return TOutcome::Done;
  ERR_clear_error();
  int result = SSL_shutdown(FSsl);
  // A result of 0 means our close_notify went out and the peer's has not arrived; it is not waited
  // for.
  TOutcome outcome = result >= 0 ? TOutcome::Done : Judge(result);
  // Only a blocked send leaves FShutDown unset, so that a repeated call tries again. Other
  // failures count as done, since the connection is ending anyway.
  if (outcome != TOutcome::WantWrite) {
    FShutDown = true;
    outcome = TOutcome::Done;
  }
  ERR_clear_error();
  return outcome;
}

std::string TTlsStream::Version() const {
  switch (SSL_version(FSsl)) {
  case TLS1_3_VERSION:
    return "TLS 1.3";
  case TLS1_2_VERSION:
    return "TLS 1.2";
  default:
    return SSL_get_version(FSsl);
  }
}

bool TTlsStream::HasPending() const {
  // Neither a kept end nor bytes OpenSSL has already taken from the socket would wake a poll, so
  // callers need to ask here before waiting.
  return FEndSeen != TOutcome::Done || SSL_has_pending(FSsl) == 1;
}

bool TTlsStream::SessionReused() const {
  return SSL_session_reused(FSsl) == 1;
}

TTlsCertificate TTlsStream::PeerCertificate() const {
  TTlsCertificate result;
  std::unique_ptr<X509, decltype(&X509_free)> certificate(SSL_get1_peer_certificate(FSsl),
                                                          X509_free);
  // This has to be checked separately, because OpenSSL's verify result is also X509_V_OK when no
  // certificate was presented.
  if (!certificate) {
    result.Problem = "the server sent no certificate";
    return result;
  }
  result.Subject = NameText(X509_get_subject_name(certificate.get()));
  result.Issuer = NameText(X509_get_issuer_name(certificate.get()));
  result.NotBefore = TimeText(X509_get0_notBefore(certificate.get()));
  result.NotAfter = TimeText(X509_get0_notAfter(certificate.get()));
  result.Fingerprint = Fingerprint(certificate.get());
  // The handshake stored this verdict, covering both the chain and the host set in the
  // constructor; the details above are filled in even when it is a failure.
  long verdict = SSL_get_verify_result(FSsl);
  if (verdict != X509_V_OK)
    result.Problem = X509_verify_cert_error_string(verdict);
  return result;
}
