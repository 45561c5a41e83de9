#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TBaseSocket;
struct sockaddr;
class TTlsContext;
class TTlsStream;
using TSocketClose = std::function<void(TBaseSocket& Sender)>;

// One TCP socket (IPv4 or IPv6), always non-blocking underneath, with blocking
// operations bounded by time-outs in whole seconds. Results follow one rule:
// -1 for a closed or unconnected socket, 0 for a time-out.
class TBaseSocket {
public:
  // A line longer than this (pending text included) ends the connection as if
  // the peer had closed it, so a peer that never sends a CR cannot exhaust memory.
  static constexpr std::size_t MaxLineLength = 1024 * 1024;
  // One reply (all its lines, preliminary replies included) beyond this ends
  // the connection with an error, so a flooding peer cannot keep us reading.
  static constexpr std::size_t MaxReplyBytes = 1024 * 1024;

  TBaseSocket();
  // Releases a handle still held, without firing OnClose.
  virtual ~TBaseSocket();
  TBaseSocket(const TBaseSocket&) = delete;
  TBaseSocket& operator=(const TBaseSocket&) = delete;

  int Handle() const { return FHandle; }
  bool Connected() const { return FConnected; }
  const std::string& PendingText() const { return FPendingText; }
  // The connection ended on a failed receive (a reset) rather than on the
  // peer's orderly close; cleared by the next Connect or Accept.
  bool ReceiveFailed() const { return FReceiveFailed; }
  // After such an end over TLS: the reply line the server wrote in the clear
  // before it closed ("500 OOPS: ..."); empty when there was none.
  const std::string& ClearWords() const { return FClearWords; }
  // Bytes received and not yet handed out: a read returns them without waiting.
  bool HasBufferedInput() const;
  // A whole line (up to its CR) among them: ReadLine returns it without waiting.
  bool HasBufferedLine() const;
  // A whole line already in the receive buffer itself: ReadLine takes it
  // without a wait and without reading the clock.
  bool HasReceivedLine() const;

  bool HasSocket() const { return FHandle != -1; }
  void SetNonBlocking();
  bool WaitWritable(int seconds);
  bool WaitReadable(int seconds);
  // An IPv4 handle, or one of the given family (AF_INET, AF_INET6).
  void AllocateSocket();
  void AllocateSocket(int family);
  // The family of the handle, AF_UNSPEC without one.
  int Family() const;

  // Binds to the host's first address, on a handle of that address's family.
  bool Bind(const std::string& host, int port);
  // Binds to the local address of `connected`, on a port the kernel picks.
  bool BindBeside(const TBaseSocket& connected);
  bool Listen(int backlog);
  bool Accept(TBaseSocket* target, int seconds);
  // Tries each address of the host in turn, all within the time-out.
  bool Connect(const std::string& host, int port, int seconds);
  virtual void Close();

  // Addresses are numeric texts: "10.0.0.7", "::1" (no brackets), with the
  // zone of a link-local IPv6 address ("fe80::1%eth0").
  bool GetLocalName(std::string& address, int& port);
  std::string GetLocalAddress();
  int GetLocalPort();
  // The address of the connected peer, empty when there is none.
  std::string GetPeerAddress();
  // A close or failure the peer has already signalled, seen without reading.
  bool PeerHungUp() const;

  // A control connection keeps the sessions the server gives it; a data
  // connection resumes the newest of them.
  enum class TTlsRole { Control, Data };
  // Makes the connection a TLS client within `seconds`; reads, writes and
  // lines then go through TLS. Raises with the reason when the handshake
  // fails or stalls; `where` completes the messages ("with the server").
  void StartTls(TTlsContext& context, const std::string& host, int seconds, TTlsRole role,
                const std::string& where);
  // Sends TLS close_notify and waits (within `seconds`) until the peer has
  // answered with its own or closed, so that closing cannot cut off the
  // peer's end of the exchange; false when ours could not go out. Close
  // also sends it, without waiting.
  bool EndTls(int seconds);
  bool IsTls() const { return FTls != nullptr; }
  TTlsStream* Tls() const { return FTls.get(); }
  // One send without waiting: the count, 0 when it would block, -1 when the
  // connection failed. Goes through TLS when the connection has it.
  long SendSome(const char* data, std::size_t size);
  // Waits up to `milliseconds` until SendSome can make progress.
  bool WaitSendable(int milliseconds);

  int ReadLine(std::string& line, int seconds);
  // The last non-empty line among those already received, read without
  // waiting; for a peer that has hung up, its parting words.
  std::string ReadLastWords();
  int WriteLine(const std::string& text);
  int ReadBuffer(void* buffer, int size, int seconds);
  int WriteBuffer(const void* buffer, int size);

  bool ReadReply(int& code, std::string& line, int seconds);
  // Reads one whole reply, a reply of several lines to its own last line:
  // the code of that line and the text after it. False when none comes.
  bool ReadWholeReply(int& code, std::string& line, int seconds);
  // Reads replies until a final one (1xx skipped) and returns its code
  // unjudged; raises "Server not responding" when none comes.
  int ReadFinalReply(std::string& line, int seconds);
  // ReadFinalReply, raising `errorText` for a final code of 400 or more.
  void ExpectReply(std::string& line, int seconds, const std::string& errorText);

  TSocketClose OnClose;
  // Names the connection in the message log; an empty tag logs nothing.
  std::string LogTag;

protected:
  int FHandle = -1;
  std::string FPendingText;
  bool FConnected = false;

private:
  struct Deadline;
  enum class LineOutcome { Line, TimedOut, Closed };
  enum class ReceiveOutcome { Data, WouldBlock, Closed, Failed };

  LineOutcome ReadLineUntil(std::string& line, const Deadline& deadline);
  bool ReadWholeReplyUntil(int& code, std::string& line, int seconds, const Deadline& whole,
                           std::size_t& budget);
  ReceiveOutcome ReceiveInto(char* buffer, std::size_t size, std::size_t& received);
  ReceiveOutcome FillReceived();
  bool SendAll(const char* data, std::size_t size);
  bool WaitFor(short events, int milliseconds);
  // What a receive that would block waits for (TLS may need to write first).
  short ReceiveEvents() const;
  short TlsEventsOr(short plain) const;
  // The peer has gone (or must be treated so): no longer connected, then Close.
  void PeerClosed(bool failed = false);
  // Takes a reply line's bytes from the reply's budget; past it, the
  // connection is closed and the error raised.
  void ChargeReply(std::size_t& budget, const std::string& line);
  void DropUnconnectedHandle();
  bool ConnectWithin(const sockaddr* address, unsigned length, int milliseconds);

  // Bytes received but not yet handed out; ReadLine and ReadBuffer both serve
  // from here first, so nothing after a CR is lost to the next read.
  std::vector<char> FReceived;
  std::size_t FReceivedPos = 0;
  std::size_t FReceivedEnd = 0;
  bool FReceiveFailed = false;
  std::string FClearWords;
  std::unique_ptr<TTlsStream> FTls;
};
