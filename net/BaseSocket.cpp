#include "net/BaseSocket.h"

#include "net/NetLog.h"
#include "net/ReplyLines.h"
#include "net/ServerRefusal.h"
#include "net/SocketIdle.h"
#include "net/TextTokens.h"
#include "net/TlsContext.h"
#include "net/TlsStream.h"
#include "platform/Exception.h"
#include "platform/TickCount.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

// Bytes asked of the system per receive; lines and small blocks are served
// from the object's buffer.
constexpr std::size_t ReceiveChunk = 64 * 1024;
// Close discards at most this much unread data; a peer still streaming must
// not keep it busy.
constexpr std::size_t DrainLimit = 256 * 1024;
// Keeps a deadline well inside the half range of the wrapping tick counter.
constexpr int MaxSeconds = 2000000;

const char* const ReplyTooLong =
    "The server's reply is longer than 1 MiB; the connection was closed";

bool WouldBlock(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == EINTR;
}

// One address of a host, ready for connect or bind.
struct TSocketAddress {
  sockaddr_storage Storage{};
  socklen_t Length = 0;

  int Family() const { return Storage.ss_family; }
  const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&Storage); }
};

// Every address of the host, in the resolver's order (names and numeric
// texts of both families). No AI_ADDRCONFIG: it would drop ::1 on a machine
// whose only IPv6 address is the loopback.
std::vector<TSocketAddress> Resolve(const std::string& host, int port, int flags = 0) {
  std::vector<TSocketAddress> addresses;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  addrinfo* found = nullptr;
  if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
    return addresses;
  const uint16_t wirePort = htons(static_cast<uint16_t>(port));
  for (addrinfo* entry = found; entry; entry = entry->ai_next) {
    if ((entry->ai_family != AF_INET && entry->ai_family != AF_INET6) ||
        entry->ai_addrlen > sizeof(sockaddr_storage))
      continue;
    TSocketAddress address;
    std::memcpy(&address.Storage, entry->ai_addr, entry->ai_addrlen);
    address.Length = entry->ai_addrlen;
    if (entry->ai_family == AF_INET)
      reinterpret_cast<sockaddr_in*>(&address.Storage)->sin_port = wirePort;
    else
      reinterpret_cast<sockaddr_in6*>(&address.Storage)->sin6_port = wirePort;
    addresses.push_back(address);
  }
  freeaddrinfo(found);
  return addresses;
}

// The numeric text of an address ("10.0.0.7", "::1", "fe80::1%eth0"), or
// empty; the port separately.
bool NumericName(const sockaddr_storage& address, socklen_t length, std::string& text, int& port) {
  char host[NI_MAXHOST] = {};
  if ((address.ss_family != AF_INET && address.ss_family != AF_INET6) ||
      getnameinfo(reinterpret_cast<const sockaddr*>(&address), length, host, sizeof host, nullptr,
                  0, NI_NUMERICHOST) != 0)
    return false;
  text = host;
  port = ntohs(address.ss_family == AF_INET
                   ? reinterpret_cast<const sockaddr_in*>(&address)->sin_port
                   : reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
  return !text.empty();
}

} // namespace

// A point on the tick counter, or none (wait without end).
struct TBaseSocket::Deadline {
  bool Set = false;
  uint32_t At = 0;

  static Deadline After(int seconds) {
    Deadline deadline;
    if (seconds > 0) {
      deadline.Set = true;
      deadline.At = GetTickCount() + static_cast<uint32_t>(std::min(seconds, MaxSeconds)) * 1000u;
    }
    return deadline;
  }
  Deadline Earliest(const Deadline& other) const {
    if (!Set)
      return other;
    if (!other.Set)
      return *this;
    return TicksPassed(At, other.At) ? other : *this;
  }
  bool Passed() const { return Set && TicksPassed(GetTickCount(), At); }
  // The next readiness wait: one second, or less when the deadline is nearer.
  int SliceMs() const {
    if (!Set)
      return 1000;
    int32_t left = static_cast<int32_t>(At - GetTickCount());
    return std::clamp(left, 0, 1000);
  }
};

TBaseSocket::TBaseSocket() = default;

// No virtual dispatch and no OnClose here: a derived part is already gone.
TBaseSocket::~TBaseSocket() {
  FTls.reset();
  if (FHandle != -1)
    ::close(FHandle);
}

void TBaseSocket::SetNonBlocking() {
  if (!HasSocket())
    return;
  int flags = fcntl(FHandle, F_GETFL, 0);
  if (flags != -1)
    fcntl(FHandle, F_SETFL, flags | O_NONBLOCK);
}

bool TBaseSocket::WaitFor(short events, int milliseconds) {
  if (!HasSocket())
    return false;
  uint32_t start = GetTickCount();
  int left = std::max(milliseconds, 0);
  // With an idle callback the wait goes in short slices, the callback between them.
  const bool idle = HasSocketIdle();
  for (;;) {
    pollfd entry{FHandle, events, 0};
    int ready = poll(&entry, 1, idle ? std::min(left, SocketIdleIntervalMs) : left);
    if (ready > 0)
      return (entry.revents & (events | POLLERR | POLLHUP)) != 0;
    if (ready < 0 && errno != EINTR)
      return false;
    left = std::max(milliseconds - static_cast<int>(GetTickCount() - start), 0);
    if (ready == 0 && !idle)
      return false;
    if (idle)
      RunSocketIdle();
    if (left == 0)
      return false;
  }
}

bool TBaseSocket::WaitWritable(int seconds) {
  return WaitFor(POLLOUT, std::clamp(seconds, 0, MaxSeconds) * 1000);
}

bool TBaseSocket::WaitReadable(int seconds) {
  return WaitFor(POLLIN, std::clamp(seconds, 0, MaxSeconds) * 1000);
}

void TBaseSocket::AllocateSocket() {
  AllocateSocket(AF_INET);
}

void TBaseSocket::AllocateSocket(int family) {
  if (HasSocket())
    return;
  FHandle = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (FHandle < 0)
    FHandle = -1;
}

int TBaseSocket::Family() const {
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (!HasSocket() || getsockname(FHandle, reinterpret_cast<sockaddr*>(&local), &length) != 0)
    return AF_UNSPEC;
  return local.ss_family;
}

// A handle that never connected is of no use to a new attempt: it may be of
// the other family, and a socket whose connect failed cannot connect again.
void TBaseSocket::DropUnconnectedHandle() {
  if (HasSocket() && !FConnected) {
    ::close(FHandle);
    FHandle = -1;
  }
}

bool TBaseSocket::Bind(const std::string& host, int port) {
  std::vector<TSocketAddress> addresses = Resolve(host, port, AI_PASSIVE);
  if (addresses.empty()) {
    AllocateSocket();
    return false;
  }
  const TSocketAddress& address = addresses.front();
  if (HasSocket() && Family() != address.Family())
    DropUnconnectedHandle();
  AllocateSocket(address.Family());
  return HasSocket() && ::bind(FHandle, address.Get(), address.Length) == 0;
}

bool TBaseSocket::BindBeside(const TBaseSocket& connected) {
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  if (!connected.HasSocket() ||
      ::getsockname(connected.FHandle, reinterpret_cast<sockaddr*>(&local), &length) != 0)
    return false;
  if (local.ss_family == AF_INET6)
    reinterpret_cast<sockaddr_in6*>(&local)->sin6_port = 0;
  else if (local.ss_family == AF_INET)
    reinterpret_cast<sockaddr_in*>(&local)->sin_port = 0;
  else
    return false;
  if (HasSocket() && Family() != local.ss_family)
    DropUnconnectedHandle();
  AllocateSocket(local.ss_family);
  // Without it the kernel passes over every port whose earlier connections
  // still linger in TIME_WAIT: after a thousand small files that search cost
  // more than the rest of a transfer's set-up.
  const int reuse = 1;
  return HasSocket() &&
         ::setsockopt(FHandle, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) == 0 &&
         ::bind(FHandle, reinterpret_cast<sockaddr*>(&local), length) == 0;
}

bool TBaseSocket::Listen(int backlog) {
  AllocateSocket();
  return HasSocket() && ::listen(FHandle, backlog) == 0;
}

bool TBaseSocket::Accept(TBaseSocket* target, int seconds) {
  if (!HasSocket() || !target || !WaitReadable(seconds))
    return false;
  int accepted = ::accept4(FHandle, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (accepted >= 0) {
    target->Close();
    target->FHandle = accepted;
    target->SetNonBlocking();
    target->FConnected = true;
    target->FReceiveFailed = false;
    target->FClearWords.clear();
  }
  return target->HasSocket();
}

bool TBaseSocket::ConnectWithin(const sockaddr* address, unsigned length, int milliseconds) {
  AllocateSocket(address->sa_family);
  if (!HasSocket())
    return false;
  if (::connect(FHandle, address, static_cast<socklen_t>(length)) == 0)
    return true;
  if (errno != EINPROGRESS && errno != EINTR)
    return false;
  int error = 0;
  socklen_t errorLength = sizeof error;
  return WaitFor(POLLOUT, milliseconds) &&
         getsockopt(FHandle, SOL_SOCKET, SO_ERROR, &error, &errorLength) == 0 && error == 0;
}

// Each address of the host in the resolver's order. The time-out covers all
// of them: an address that does not answer gets its share of what is left,
// so one that swallows packets cannot use up the time of those behind it.
bool TBaseSocket::Connect(const std::string& host, int port, int seconds) {
  if (FConnected)
    return false;
  FReceiveFailed = false;
  FClearWords.clear();
  DropUnconnectedHandle();
  std::vector<TSocketAddress> addresses = Resolve(host, port);
  if (addresses.empty()) {
    NetLog(LogTag, TLogKind::Error, "Could not resolve " + host);
    AllocateSocket();
    return false;
  }
  const uint32_t start = GetTickCount();
  const int total = std::clamp(seconds, 0, MaxSeconds) * 1000;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    DropUnconnectedHandle();
    int left = std::max(total - static_cast<int>(GetTickCount() - start), 0);
    int share = left / static_cast<int>(addresses.size() - i);
    if (ConnectWithin(addresses[i].Get(), addresses[i].Length, share)) {
      FConnected = true;
      NetLog(LogTag, TLogKind::Event, "Connected to " + FormatHostPort(host, port));
      return true;
    }
  }
  NetLog(LogTag, TLogKind::Error, "Could not connect to " + FormatHostPort(host, port));
  return false;
}

void TBaseSocket::Close() {
  if (!HasSocket())
    return;
  // close_notify tells the server that an upload ended whole; a connection
  // already known dead gets none.
  if (FConnected && FTls)
    FTls->Shutdown();
  FTls.reset();
  char scrap[1024];
  for (std::size_t drained = 0; drained < DrainLimit;) {
    ssize_t n = ::recv(FHandle, scrap, sizeof scrap, 0);
    if (n <= 0)
      break;
    drained += static_cast<std::size_t>(n);
  }
  ::shutdown(FHandle, SHUT_RDWR);
  ::close(FHandle);
  FHandle = -1;
  NetLog(LogTag, TLogKind::Event, "Connection closed");
  FPendingText.clear();
  FReceivedPos = FReceivedEnd = 0;
  FConnected = false;
  if (OnClose) {
    TSocketClose handler = OnClose; // the handler may reassign OnClose
    handler(*this);
  }
}

void TBaseSocket::PeerClosed(bool failed) {
  std::string words = failed && FTls ? FTls->ClearWords() : std::string();
  // A derived Close then sees that nothing more can be said on the connection.
  FConnected = false;
  Close();
  FReceiveFailed = failed;
  FClearWords = std::move(words);
}

bool TBaseSocket::GetLocalName(std::string& address, int& port) {
  sockaddr_storage local{};
  socklen_t length = sizeof local;
  return HasSocket() && getsockname(FHandle, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
         NumericName(local, length, address, port);
}

std::string TBaseSocket::GetLocalAddress() {
  std::string address;
  int port = 0;
  return GetLocalName(address, port) ? address : "";
}

int TBaseSocket::GetLocalPort() {
  std::string address;
  int port = 0;
  return GetLocalName(address, port) ? port : 0;
}

std::string TBaseSocket::GetPeerAddress() {
  sockaddr_storage peer{};
  socklen_t length = sizeof peer;
  std::string address;
  int port = 0;
  if (!HasSocket() || getpeername(FHandle, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
      !NumericName(peer, length, address, port))
    return "";
  return address;
}

bool TBaseSocket::PeerHungUp() const {
  if (!HasSocket())
    return false;
  pollfd p{FHandle, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// One receive without waiting. A hard failure (a reset) ends the connection
// like the peer's close, but callers can tell the two apart.
TBaseSocket::ReceiveOutcome TBaseSocket::ReceiveInto(char* buffer, std::size_t size,
                                                     std::size_t& received) {
  if (FTls) {
    switch (FTls->Read(buffer, size, received)) {
    case TTlsStream::TOutcome::Done:
      return ReceiveOutcome::Data;
    case TTlsStream::TOutcome::WantRead:
    case TTlsStream::TOutcome::WantWrite:
      return ReceiveOutcome::WouldBlock;
    case TTlsStream::TOutcome::Closed:
      return ReceiveOutcome::Closed;
    case TTlsStream::TOutcome::Failed:
      break;
    }
    return ReceiveOutcome::Failed;
  }
  ssize_t n = ::recv(FHandle, buffer, size, 0);
  if (n > 0) {
    received = static_cast<std::size_t>(n);
    return ReceiveOutcome::Data;
  }
  if (n < 0 && WouldBlock(errno))
    return ReceiveOutcome::WouldBlock;
  return n == 0 ? ReceiveOutcome::Closed : ReceiveOutcome::Failed;
}

// Called only when the buffer is empty.
TBaseSocket::ReceiveOutcome TBaseSocket::FillReceived() {
  if (FReceived.size() < ReceiveChunk)
    FReceived.resize(ReceiveChunk);
  FReceivedPos = FReceivedEnd = 0;
  return ReceiveInto(FReceived.data(), FReceived.size(), FReceivedEnd);
}

TBaseSocket::LineOutcome TBaseSocket::ReadLineUntil(std::string& line, const Deadline& deadline) {
  line = std::move(FPendingText);
  FPendingText.clear();
  ReceiveOutcome ended = ReceiveOutcome::Closed;
  for (;;) {
    if (FReceivedPos < FReceivedEnd) {
      const char* begin = FReceived.data() + FReceivedPos;
      const char* end = FReceived.data() + FReceivedEnd;
      bool ended = false;
      FReceivedPos += TakeLineText(line, begin, end, ended);
      if (line.size() > MaxLineLength)
        break;
      if (ended) {
        NetLog(LogTag, TLogKind::Received, line);
        return LineOutcome::Line;
      }
      continue;
    }
    ReceiveOutcome outcome = FillReceived();
    if (outcome == ReceiveOutcome::Closed || outcome == ReceiveOutcome::Failed) {
      ended = outcome;
      break;
    }
    if (outcome == ReceiveOutcome::Data)
      continue;
    if (deadline.Passed()) {
      FPendingText = std::move(line);
      line.clear();
      return LineOutcome::TimedOut;
    }
    WaitFor(ReceiveEvents(), deadline.SliceMs());
  }
  line.clear();
  PeerClosed(ended == ReceiveOutcome::Failed);
  return LineOutcome::Closed;
}

int TBaseSocket::ReadLine(std::string& line, int seconds) {
  if (!FConnected) {
    line.clear();
    return -1;
  }
  // No deadline is needed for a line that is already here.
  switch (ReadLineUntil(line, HasReceivedLine() ? Deadline() : Deadline::After(seconds))) {
  case LineOutcome::Line:
    return static_cast<int>(line.size());
  case LineOutcome::TimedOut:
    return 0;
  case LineOutcome::Closed:
    break;
  }
  return -1;
}

bool TBaseSocket::HasBufferedInput() const {
  // Over TLS, records may wait inside the TLS layer with the socket quiet.
  return FReceivedPos < FReceivedEnd || (FTls && FTls->HasPending());
}

bool TBaseSocket::HasBufferedLine() const {
  return HasReceivedLine() || (FTls && FTls->HasPending());
}

bool TBaseSocket::HasReceivedLine() const {
  return FReceivedPos < FReceivedEnd &&
         std::memchr(FReceived.data() + FReceivedPos, '\r', FReceivedEnd - FReceivedPos);
}

std::string TBaseSocket::ReadLastWords() {
  Deadline now;
  now.Set = true;
  now.At = GetTickCount();
  std::size_t budget = MaxReplyBytes;
  std::string last, line;
  while (FConnected && ReadLineUntil(line, now) == LineOutcome::Line) {
    if (budget < line.size() + 2)
      break; // a peer still streaming has no last words
    budget -= line.size() + 2;
    if (!line.empty())
      last = line;
  }
  return last;
}

long TBaseSocket::SendSome(const char* data, std::size_t size) {
  if (FTls) {
    std::size_t sent = 0;
    switch (FTls->Write(data, size, sent)) {
    case TTlsStream::TOutcome::Done:
      return static_cast<long>(sent);
    case TTlsStream::TOutcome::WantRead:
    case TTlsStream::TOutcome::WantWrite:
      return 0;
    default:
      return -1;
    }
  }
  ssize_t n = ::send(FHandle, data, size, MSG_NOSIGNAL);
  if (n > 0)
    return static_cast<long>(n);
  return n < 0 && !WouldBlock(errno) ? -1 : 0;
}

bool TBaseSocket::WaitSendable(int milliseconds) {
  return WaitFor(TlsEventsOr(POLLOUT), milliseconds);
}

short TBaseSocket::ReceiveEvents() const {
  return TlsEventsOr(POLLIN);
}

// What a TLS call that did not finish waits for, else the plain direction.
short TBaseSocket::TlsEventsOr(short plain) const {
  return FTls && FTls->WaitEvents() ? FTls->WaitEvents() : plain;
}

bool TBaseSocket::EndTls(int seconds) {
  if (!FTls)
    return true;
  const Deadline deadline = Deadline::After(std::max(seconds, 1));
  while (FTls->Shutdown() == TTlsStream::TOutcome::WantWrite) {
    if (deadline.Passed())
      return false;
    WaitFor(POLLOUT, deadline.SliceMs());
  }
  // The end of the stream, too, for a peer that waits for it before it answers.
  ::shutdown(FHandle, SHUT_WR);
  // Whatever still comes (TLS 1.3 tickets) is read and dropped.
  char scrap[4096];
  std::size_t received = 0;
  for (;;) {
    TTlsStream::TOutcome outcome = FTls->Read(scrap, sizeof scrap, received);
    if (outcome == TTlsStream::TOutcome::Done)
      continue;
    if (outcome == TTlsStream::TOutcome::Closed || outcome == TTlsStream::TOutcome::Failed ||
        deadline.Passed())
      return true;
    WaitFor(FTls->WaitEvents(), deadline.SliceMs());
  }
}

void TBaseSocket::StartTls(TTlsContext& context, const std::string& host, int seconds,
                           TTlsRole role, const std::string& where) {
  // After the server's go-ahead nothing but the handshake may come: bytes
  // already received in the clear would otherwise pass as protected replies.
  bool strayBytes = std::any_of(FReceived.begin() + static_cast<std::ptrdiff_t>(FReceivedPos),
                                FReceived.begin() + static_cast<std::ptrdiff_t>(FReceivedEnd),
                                [](char c) { return c != '\n'; });
  FReceivedPos = FReceivedEnd = 0;
  FPendingText.clear();
  if (strayBytes)
    throw Exception("TLS handshake " + where + " failed: the server sent data before it");
  FTls = std::make_unique<TTlsStream>(context, FHandle, host);
  // A TLS 1.2 session arrives during the handshake, so it is asked for first.
  if (role == TTlsRole::Control)
    context.KeepSessionsOf(FTls->Ssl());
  else
    FTls->Resume(context);
  const Deadline deadline = Deadline::After(std::max(seconds, 1));
  for (;;) {
    TTlsStream::TOutcome outcome = FTls->Handshake();
    if (outcome == TTlsStream::TOutcome::Done)
      return;
    if (outcome == TTlsStream::TOutcome::Closed || outcome == TTlsStream::TOutcome::Failed) {
      std::string reason = FTls->Failure();
      FTls.reset();
      throw Exception("TLS handshake " + where + " failed: " +
                      (reason.empty() ? std::string("the server closed the connection") : reason));
    }
    if (deadline.Passed()) {
      FTls.reset();
      throw Exception("TLS handshake " + where + " timed out");
    }
    WaitFor(FTls->WaitEvents(), deadline.SliceMs());
  }
}

bool TBaseSocket::SendAll(const char* data, std::size_t size) {
  std::size_t sent = 0;
  while (sent < size) {
    long n = SendSome(data + sent, size - sent);
    if (n < 0)
      return false;
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    WaitSendable(1000);
  }
  return true;
}

int TBaseSocket::WriteLine(const std::string& text) {
  if (!FConnected)
    return -1;
  std::string wire;
  wire.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '\r')
      wire += "\r\n";
    else if (c != '\n')
      wire += c;
  }
  // Several lines in one write are logged one by one.
  for (std::size_t start = 0; !LogTag.empty() && start < text.size();) {
    const std::size_t end = std::min(text.find('\r', start), text.size());
    const std::string line = text.substr(start, end - start);
    if (!line.empty() && line != "\n")
      NetLog(LogTag, TLogKind::Sent, line);
    start = end + 1;
  }
  if (!SendAll(wire.data(), wire.size()))
    throw TConnectionFailure("Error sending string");
  return static_cast<int>(std::min<std::size_t>(text.size(), INT_MAX));
}

int TBaseSocket::ReadBuffer(void* buffer, int size, int seconds) {
  if (!FConnected)
    return -1;
  if (size <= 0)
    return 0;
  char* target = static_cast<char*>(buffer);
  std::size_t wanted = static_cast<std::size_t>(size);
  Deadline deadline = Deadline::After(seconds);
  for (;;) {
    if (FReceivedPos < FReceivedEnd) {
      std::size_t count = std::min(wanted, FReceivedEnd - FReceivedPos);
      std::memcpy(target, FReceived.data() + FReceivedPos, count);
      FReceivedPos += count;
      return static_cast<int>(count);
    }
    // Large requests go straight to the caller's buffer.
    std::size_t direct = 0;
    ReceiveOutcome outcome =
        wanted >= ReceiveChunk ? ReceiveInto(target, wanted, direct) : FillReceived();
    if (outcome == ReceiveOutcome::Data && direct > 0)
      return static_cast<int>(direct);
    if (outcome == ReceiveOutcome::Closed || outcome == ReceiveOutcome::Failed) {
      PeerClosed(outcome == ReceiveOutcome::Failed);
      return -1;
    }
    if (outcome == ReceiveOutcome::WouldBlock) {
      if (deadline.Passed())
        return 0;
      WaitFor(ReceiveEvents(), deadline.SliceMs());
    }
  }
}

int TBaseSocket::WriteBuffer(const void* buffer, int size) {
  if (!FConnected)
    return -1;
  if (size <= 0)
    return 0;
  if (!SendAll(static_cast<const char*>(buffer), static_cast<std::size_t>(size))) {
    PeerClosed();
    return -1;
  }
  return size;
}

bool TBaseSocket::ReadReply(int& code, std::string& line, int seconds) {
  if (ReadLine(line, seconds) <= 0)
    return false;
  code = SplitReplyCode(line);
  return true;
}

namespace {
// The whole of a reply gets three times the per-line time, so a server that
// drips or never ends its reply cannot hold the caller for ever.
int WholeReplySeconds(int seconds) {
  return seconds > 0 ? std::min(seconds, MaxSeconds / 3) * 3 : 0;
}
} // namespace

// A reply of several lines runs to the line that repeats its code with a
// blank, whatever the lines between say.
bool TBaseSocket::ReadWholeReplyUntil(int& code, std::string& line, int seconds,
                                      const Deadline& whole, std::size_t& budget) {
  TReplyLines reply;
  for (;;) {
    if (!FConnected ||
        ReadLineUntil(line, Deadline::After(seconds).Earliest(whole)) != LineOutcome::Line)
      return false;
    ChargeReply(budget, line);
    switch (reply.Add(line, code)) {
    case TReplyLines::TStep::More:
      continue;
    case TReplyLines::TStep::Done:
      return true;
    case TReplyLines::TStep::Empty:
      return false;
    }
  }
}

void TBaseSocket::ChargeReply(std::size_t& budget, const std::string& line) {
  std::size_t cost = line.size() + 2; // with its line end
  if (cost <= budget) {
    budget -= cost;
    return;
  }
  PeerClosed();
  throw Exception(ReplyTooLong);
}

bool TBaseSocket::ReadWholeReply(int& code, std::string& line, int seconds) {
  std::size_t budget = MaxReplyBytes;
  return ReadWholeReplyUntil(code, line, seconds, Deadline::After(WholeReplySeconds(seconds)),
                             budget);
}

int TBaseSocket::ReadFinalReply(std::string& line, int seconds) {
  const Deadline whole = Deadline::After(WholeReplySeconds(seconds));
  std::size_t budget = MaxReplyBytes;
  int code = 0;
  do {
    if (!ReadWholeReplyUntil(code, line, seconds, whole, budget)) {
      // It did respond: in the clear, on a TLS connection, and then hung up.
      if (!FConnected && !FClearWords.empty())
        throw TClosedWithWords(FClearWords);
      throw TNotResponding();
    }
  } while (code < 200);
  return code;
}

void TBaseSocket::ExpectReply(std::string& line, int seconds, const std::string& errorText) {
  if (ReadFinalReply(line, seconds) >= 400)
    throw Exception(errorText);
}
