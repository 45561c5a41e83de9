#include "net/BaseSocket.h"

#include "net/TextTokens.h"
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

bool Resolve(const std::string& host, int port, sockaddr_in& address) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (host.empty() || getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found)
    return false;
  address = *reinterpret_cast<const sockaddr_in*>(found->ai_addr);
  freeaddrinfo(found);
  address.sin_port = htons(static_cast<uint16_t>(port));
  return true;
}

std::string Dotted(const sockaddr_in& address) {
  char text[INET_ADDRSTRLEN] = {};
  return inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) ? text : "";
}

// The first word of a reply line as a decimal number, 0 when it is not one.
int ReplyCode(const std::string& word) {
  std::size_t digits = (!word.empty() && (word[0] == '-' || word[0] == '+')) ? 1 : 0;
  if (digits == word.size() || word.find_first_not_of("0123456789", digits) != std::string::npos)
    return 0;
  errno = 0;
  long long code = std::strtoll(word.c_str(), nullptr, 10);
  return (errno == ERANGE || code < INT_MIN || code > INT_MAX) ? 0 : static_cast<int>(code);
}

// Takes the code off a reply line; the line keeps the text after it.
int SplitReplyCode(std::string& line) {
  std::string word;
  NextToken(line, " ", word);
  return ReplyCode(word);
}

// The code of a line that opens a reply of several lines ("230-Welcome"), or empty.
std::string MultiLineOpener(const std::string& line) {
  bool opens =
      line.size() >= 4 && line[3] == '-' &&
      std::all_of(line.begin(), line.begin() + 3, [](char c) { return c >= '0' && c <= '9'; });
  return opens ? line.substr(0, 3) : "";
}

// The last line of a reply of several lines repeats its code with a blank.
bool ClosesMultiLine(const std::string& line, const std::string& code) {
  return line.compare(0, code.size(), code) == 0 &&
         (line.size() == code.size() || line[code.size()] == ' ');
}

void AppendWithoutLf(std::string& line, const char* begin, const char* end) {
  while (begin < end) {
    const char* lf = static_cast<const char*>(std::memchr(begin, '\n', end - begin));
    const char* stop = lf ? lf : end;
    line.append(begin, stop);
    begin = lf ? lf + 1 : end;
  }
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
  for (;;) {
    pollfd entry{FHandle, events, 0};
    int ready = poll(&entry, 1, left);
    if (ready > 0)
      return (entry.revents & (events | POLLERR | POLLHUP)) != 0;
    if (ready == 0 || errno != EINTR)
      return false;
    left = std::max(milliseconds - static_cast<int>(GetTickCount() - start), 0);
  }
}

bool TBaseSocket::WaitWritable(int seconds) {
  return WaitFor(POLLOUT, std::clamp(seconds, 0, MaxSeconds) * 1000);
}

bool TBaseSocket::WaitReadable(int seconds) {
  return WaitFor(POLLIN, std::clamp(seconds, 0, MaxSeconds) * 1000);
}

void TBaseSocket::AllocateSocket() {
  if (HasSocket())
    return;
  FHandle = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
  if (FHandle < 0)
    FHandle = -1;
}

bool TBaseSocket::Bind(const std::string& host, int port) {
  AllocateSocket();
  sockaddr_in address{};
  if (!HasSocket() || !Resolve(host, port, address))
    return false;
  return ::bind(FHandle, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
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
  }
  return target->HasSocket();
}

bool TBaseSocket::Connect(const std::string& host, int port, int seconds) {
  if (FConnectFailed && !FConnected && HasSocket()) {
    ::close(FHandle);
    FHandle = -1;
  }
  FConnectFailed = false;
  FReceiveFailed = false;
  AllocateSocket();
  sockaddr_in address{};
  if (!HasSocket() || !Resolve(host, port, address))
    return false;
  if (::connect(FHandle, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    FConnected = true;
    return true;
  }
  bool established = false;
  if (errno == EINPROGRESS || errno == EINTR) {
    int error = 0;
    socklen_t length = sizeof error;
    established = WaitWritable(seconds) &&
                  getsockopt(FHandle, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
  }
  if (established)
    FConnected = true;
  else
    FConnectFailed = true;
  return established;
}

void TBaseSocket::Close() {
  if (!HasSocket())
    return;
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
  FPendingText.clear();
  FReceivedPos = FReceivedEnd = 0;
  FConnected = false;
  FConnectFailed = false;
  if (OnClose) {
    TSocketClose handler = OnClose; // the handler may reassign OnClose
    handler(*this);
  }
}

void TBaseSocket::PeerClosed(bool failed) {
  // A derived Close then sees that nothing more can be said on the connection.
  FConnected = false;
  Close();
  FReceiveFailed = failed;
}

bool TBaseSocket::GetLocalName(std::string& address, int& port) {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (!HasSocket() || getsockname(FHandle, reinterpret_cast<sockaddr*>(&local), &length) != 0 ||
      local.sin_family != AF_INET)
    return false;
  address = Dotted(local);
  port = ntohs(local.sin_port);
  return !address.empty();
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
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  if (!HasSocket() || getpeername(FHandle, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
      peer.sin_family != AF_INET)
    return "";
  return Dotted(peer);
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
      const char* cr = static_cast<const char*>(std::memchr(begin, '\r', end - begin));
      AppendWithoutLf(line, begin, cr ? cr : end);
      FReceivedPos = static_cast<std::size_t>((cr ? cr + 1 : end) - FReceived.data());
      if (line.size() > MaxLineLength)
        break;
      if (cr)
        return LineOutcome::Line;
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
    WaitFor(POLLIN, deadline.SliceMs());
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
  switch (ReadLineUntil(line, Deadline::After(seconds))) {
  case LineOutcome::Line:
    return static_cast<int>(line.size());
  case LineOutcome::TimedOut:
    return 0;
  case LineOutcome::Closed:
    break;
  }
  return -1;
}

bool TBaseSocket::HasBufferedLine() const {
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

bool TBaseSocket::SendAll(const char* data, std::size_t size) {
  std::size_t sent = 0;
  while (sent < size) {
    ssize_t n = ::send(FHandle, data + sent, size - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && !WouldBlock(errno))
      return false;
    WaitFor(POLLOUT, 1000);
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
  if (!SendAll(wire.data(), wire.size()))
    throw Exception("Error sending string");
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
      WaitFor(POLLIN, deadline.SliceMs());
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
  std::string openCode;
  for (;;) {
    if (!FConnected ||
        ReadLineUntil(line, Deadline::After(seconds).Earliest(whole)) != LineOutcome::Line)
      return false;
    ChargeReply(budget, line);
    if (openCode.empty()) {
      if (line.empty())
        return false;
      openCode = MultiLineOpener(line);
      if (!openCode.empty())
        continue;
    } else if (!ClosesMultiLine(line, openCode)) {
      continue;
    }
    code = SplitReplyCode(line);
    return true;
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
    if (!ReadWholeReplyUntil(code, line, seconds, whole, budget))
      throw TNotResponding();
  } while (code < 200);
  return code;
}

void TBaseSocket::ExpectReply(std::string& line, int seconds, const std::string& errorText) {
  if (ReadFinalReply(line, seconds) >= 400)
    throw Exception(errorText);
}
