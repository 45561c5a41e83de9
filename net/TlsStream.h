#pragma once

#include "net/TlsCertificate.h"

#include <cstddef>
#include <string>

typedef struct ssl_st SSL;
class TTlsContext;

// One TLS client connection over a connected non-blocking socket. Nothing
// here waits: each call says what the socket must become ready for before
// the same call is tried again.
class TTlsStream {
public:
  enum class TOutcome { Done, WantRead, WantWrite, Closed, Failed };

  // `host` is the name or address the user connected to: it goes out as the
  // server name (names only) and the certificate must match it.
  TTlsStream(TTlsContext& context, int fd, const std::string& host);
  ~TTlsStream();
  TTlsStream(const TTlsStream&) = delete;
  TTlsStream& operator=(const TTlsStream&) = delete;

  SSL* Ssl() const { return FSsl; }
  void Resume(TTlsContext& context);

  TOutcome Handshake();
  TOutcome Read(char* buffer, std::size_t size, std::size_t& received);
  TOutcome Write(const char* data, std::size_t size, std::size_t& sent);
  // Sends close_notify (without waiting for the peer's); Done once it went
  // out or cannot go out at all, WantWrite while the socket is full.
  TOutcome Shutdown();

  // The poll events the last call that did not finish is waiting for.
  short WaitEvents() const { return FWaitEvents; }
  // The reason of the last failure, for messages.
  const std::string& Failure() const { return FFailure; }
  // After a failure: the reply line the server wrote in the clear instead
  // of a TLS record ("500 OOPS: ..."), empty when it sent none.
  const std::string& ClearWords() const { return FClearWords; }
  // "TLS 1.3", "TLS 1.2", ...
  std::string Version() const;
  bool SessionReused() const;
  // Received bytes (or an end) the TLS layer holds that the socket no longer shows.
  bool HasPending() const;
  // The peer's certificate and the outcome of its check; empty Fingerprint
  // when the server sent none.
  TTlsCertificate PeerCertificate() const;

  // What the socket BIO reads from: the descriptor, and the start of the
  // last bytes it received.
  struct TBioState {
    int Fd = -1;
    std::string Head;
  };

private:
  TOutcome Judge(int result);

  // The BIO reads this; the stream does not move.
  TBioState FBio;
  SSL* FSsl = nullptr;
  short FWaitEvents = 0;
  bool FShutDown = false;
  // The end (close_notify, or a failure) met while gathering data; Done for none.
  TOutcome FEndSeen = TOutcome::Done;
  std::string FFailure;
  std::string FClearWords;
};
