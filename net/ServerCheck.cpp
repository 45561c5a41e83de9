#include "net/ServerCheck.h"

#include "net/ReplyLines.h"
#include "net/ServerFeatures.h"
#include "net/SocketIdle.h"
#include "net/TextTokens.h"
#include "platform/Exception.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// The longest a wait goes without looking at the cancel flag.
constexpr milliseconds CancelSlice{50};
// Lookups left behind by their checks, still running: beyond this many a
// check waits for one to end rather than start another thread.
constexpr int MaxAbandonedLookups = 32;
// The wait for the server's goodbye after "QUIT", within the check's time.
constexpr milliseconds QuitWait{500};

// --- Texts and their order ---

// Sort ranks of the status texts; online rows also sort by time.
const char* const StatusTexts[] = {"online",  "busy",         "not FTP",     "no answer",
                                   "refused", "unknown host", "bad address", "not checked"};
constexpr int UncheckedRank = 8;

int StatusRank(const std::string& text, long& ms) {
  ms = 0;
  if (text.rfind("online ", 0) == 0) {
    ms = std::strtol(text.c_str() + 7, nullptr, 10);
    return 0;
  }
  for (int rank = 1; rank < UncheckedRank; ++rank)
    if (text == StatusTexts[rank])
      return rank;
  return UncheckedRank;
}

int Sign(long value) {
  return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

// --- Addresses ---

bool IsLocalIpv4(uint32_t a) {
  const auto in = [a](uint32_t net, int bits) {
    return (a >> (32 - bits)) == (net >> (32 - bits));
  };
  return in(0x00000000, 8) || in(0x0A000000, 8) || in(0x64400000, 10) || in(0x7F000000, 8) ||
         in(0xA9FE0000, 16) || in(0xAC100000, 12) || in(0xC0A80000, 16) ||
         a >= 0xE0000000; // multicast, reserved, broadcast
}

bool IsLocalIpv6(const in6_addr& address) {
  const uint8_t* b = address.s6_addr;
  static const uint8_t mappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  static const uint8_t nat64Prefix[12] = {0, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0};
  if (std::memcmp(b, mappedPrefix, 12) == 0 || std::memcmp(b, nat64Prefix, 12) == 0)
    return IsLocalIpv4(static_cast<uint32_t>(b[12]) << 24 | b[13] << 16 | b[14] << 8 | b[15]);
  static const uint8_t zeros[12] = {};
  // ::, ::1 and the old IPv4-compatible form.
  if (std::memcmp(b, zeros, 12) == 0)
    return true;
  return (b[0] & 0xFE) == 0xFC ||                   // unique local fc00::/7
         (b[0] == 0xFE && (b[1] & 0x80) == 0x80) || // link-local and site-local fe80::/9
         b[0] == 0xFF;                              // multicast
}

bool IsHostNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_';
}

bool IsIpv6Text(const std::string& host) {
  std::size_t zone = host.find('%');
  for (std::size_t i = 0; i < host.size(); ++i) {
    const char c = host[i];
    const bool ok = i < zone
                        ? (std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.')
                        : (i == zone || IsHostNameChar(c));
    if (!ok)
      return false;
  }
  return zone != host.size() - 1;
}

bool IsHostText(const std::string& host) {
  if (host.empty() || host.size() > 253)
    return false;
  if (host.find(':') != std::string::npos)
    return IsIpv6Text(host);
  return std::all_of(host.begin(), host.end(), IsHostNameChar);
}

// The address `numeric` names on `port`; false when it is no numeric address.
bool NumericAddress(const std::string& numeric, int port, sockaddr_storage& storage,
                    socklen_t& length) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (getaddrinfo(numeric.c_str(), service.c_str(), &hints, &found) != 0)
    return false;
  const bool fits = found->ai_addrlen <= sizeof storage;
  if (fits) {
    std::memcpy(&storage, found->ai_addr, found->ai_addrlen);
    length = found->ai_addrlen;
  }
  freeaddrinfo(found);
  return fits;
}

std::vector<std::string> SystemResolve(const std::string& host) {
  std::vector<std::string> addresses;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0)
    return addresses;
  for (addrinfo* entry = found; entry; entry = entry->ai_next) {
    char text[NI_MAXHOST];
    if ((entry->ai_family != AF_INET && entry->ai_family != AF_INET6) ||
        getnameinfo(entry->ai_addr, entry->ai_addrlen, text, sizeof text, nullptr, 0,
                    NI_NUMERICHOST) != 0)
      continue;
    if (std::find(addresses.begin(), addresses.end(), text) == addresses.end())
      addresses.push_back(text);
  }
  freeaddrinfo(found);
  return addresses;
}

// --- Waiting ---

void ThrowIfCancelled(const std::atomic<bool>& cancel) {
  if (cancel.load())
    throw TCancelled();
}

// Until `until`, in slices that look at `cancel`; true once `fd` is ready.
bool WaitFd(int fd, short events, Clock::time_point until, const std::atomic<bool>& cancel) {
  for (;;) {
    ThrowIfCancelled(cancel);
    const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
    if (left.count() <= 0)
      return false;
    pollfd entry{fd, events, 0};
    const int ready = poll(&entry, 1, static_cast<int>(std::min(left, CancelSlice).count()));
    if (ready > 0)
      return true;
    if (ready < 0 && errno != EINTR)
      return false;
  }
}

// One name lookup on a thread of its own, so that the check can leave it
// behind; the thread keeps what it shares alive until it ends.
struct TLookup {
  std::mutex Mutex;
  std::condition_variable Done;
  bool Finished = false;
  std::vector<std::string> Addresses;
};

std::atomic<int> AbandonedLookups{0};

// The numeric addresses of `host`; none when it is unknown or the lookup did
// not end before `until`.
std::vector<std::string> LookUp(const std::string& host, const TCheckSettings& settings,
                                Clock::time_point until, const std::atomic<bool>& cancel) {
  sockaddr_storage storage{};
  socklen_t length = 0;
  if (NumericAddress(host, 0, storage, length))
    return {host};
  while (AbandonedLookups.load() >= MaxAbandonedLookups) {
    ThrowIfCancelled(cancel);
    if (Clock::now() >= until)
      return {};
    std::this_thread::sleep_for(CancelSlice);
  }
  auto lookup = std::make_shared<TLookup>();
  auto resolve = settings.Resolve ? settings.Resolve : SystemResolve;
  ++AbandonedLookups;
  try {
    std::thread([lookup, resolve, host] {
      std::vector<std::string> addresses = resolve(host);
      std::lock_guard hold(lookup->Mutex);
      lookup->Addresses = std::move(addresses);
      lookup->Finished = true;
      lookup->Done.notify_all();
      --AbandonedLookups;
    }).detach();
  } catch (const std::system_error&) {
    --AbandonedLookups;
    return {};
  }
  std::unique_lock hold(lookup->Mutex);
  while (!lookup->Finished) {
    ThrowIfCancelled(cancel);
    const auto now = Clock::now();
    if (now >= until)
      return {};
    lookup->Done.wait_until(hold, std::min(until, now + CancelSlice));
  }
  return lookup->Addresses;
}

// --- The connection ---

class TCheckConnection {
public:
  TCheckConnection() = default;
  ~TCheckConnection() {
    if (FFd >= 0)
      ::close(FFd);
  }
  TCheckConnection(const TCheckConnection&) = delete;
  TCheckConnection& operator=(const TCheckConnection&) = delete;

  enum class TOutcome { Connected, Refused, NoAnswer };

  TOutcome Connect(const std::string& numeric, int port, Clock::time_point until,
                   const std::atomic<bool>& cancel) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (!NumericAddress(numeric, port, storage, length))
      return TOutcome::NoAnswer;
    FFd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (FFd < 0)
      return TOutcome::NoAnswer;
    if (::connect(FFd, reinterpret_cast<sockaddr*>(&storage), length) == 0)
      return TOutcome::Connected;
    if (errno == ECONNREFUSED)
      return TOutcome::Refused;
    if (errno != EINPROGRESS && errno != EINTR)
      return TOutcome::NoAnswer;
    if (!WaitFd(FFd, POLLOUT, until, cancel))
      return TOutcome::NoAnswer;
    int error = 0;
    socklen_t errorLength = sizeof error;
    if (getsockopt(FFd, SOL_SOCKET, SO_ERROR, &error, &errorLength) != 0)
      return TOutcome::NoAnswer;
    if (error == 0)
      return TOutcome::Connected;
    return error == ECONNREFUSED ? TOutcome::Refused : TOutcome::NoAnswer;
  }

  void Drop() {
    if (FFd >= 0)
      ::close(FFd);
    FFd = -1;
  }

  bool Send(const std::string& text) {
    return ::send(FFd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }

  struct TRead {
    TReplyScan Scan;
    bool OverCap = false;
  };

  // One reply, read until it is whole, is no FTP reply, outgrows `cap`, the
  // server closes or `until` passes.
  TRead ReadReply(std::size_t cap, Clock::time_point until, const std::atomic<bool>& cancel) {
    TReplyScanner scanner;
    TRead read;
    std::size_t total = 0;
    char chunk[4096];
    while (scanner.Scan().State == TReplyScan::TState::Incomplete) {
      if (total > cap) {
        read.OverCap = true;
        break;
      }
      if (!WaitFd(FFd, POLLIN, until, cancel))
        break;
      const ssize_t got = ::recv(FFd, chunk, sizeof chunk, 0);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR))
        break;
      if (got > 0) {
        total += static_cast<std::size_t>(got);
        scanner.Add(std::string_view(chunk, static_cast<std::size_t>(got)));
      }
    }
    read.Scan = scanner.Scan();
    return read;
  }

  // The server's goodbye or its close, whichever comes first.
  void AwaitClose(Clock::time_point until, const std::atomic<bool>& cancel) {
    WaitFd(FFd, POLLIN, until, cancel);
  }

private:
  int FFd = -1;
};

// Tries the addresses in turn; each gets its share of the time left.
TCheckConnection::TOutcome ConnectAny(TCheckConnection& connection,
                                      const std::vector<std::string>& addresses, int port,
                                      Clock::time_point until, const std::atomic<bool>& cancel,
                                      uint32_t& connectMs) {
  auto outcome = TCheckConnection::TOutcome::NoAnswer;
  bool refused = false;
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    const auto start = Clock::now();
    const auto share = (until - start) / static_cast<long>(addresses.size() - i);
    connection.Drop();
    outcome = connection.Connect(addresses[i], port, start + share, cancel);
    if (outcome == TCheckConnection::TOutcome::Connected) {
      connectMs = static_cast<uint32_t>(
          std::chrono::duration_cast<milliseconds>(Clock::now() - start).count());
      return outcome;
    }
    refused = refused || outcome == TCheckConnection::TOutcome::Refused;
  }
  return refused ? TCheckConnection::TOutcome::Refused : outcome;
}

TServerCheckResult Exchange(TCheckConnection& connection, TServerCheckResult result,
                            const TCheckSettings& settings, Clock::time_point until,
                            const std::atomic<bool>& cancel) {
  TCheckConnection::TRead greeting = connection.ReadReply(settings.ReplyCap, until, cancel);
  result.Status = GreetingStatus(greeting.Scan, greeting.OverCap);
  if (result.Status != TCheckStatus::Online)
    return result;
  if (!connection.Send("FEAT\r\n"))
    return result;
  TCheckConnection::TRead feat = connection.ReadReply(settings.ReplyCap, until, cancel);
  if (!feat.OverCap)
    result.Tls = FeatTls(feat.Scan);
  if (connection.Send("QUIT\r\n"))
    connection.AwaitClose(std::min(until, Clock::now() + QuitWait), cancel);
  return result;
}

} // namespace

// --- Texts ---

std::string CheckStatusText(const TServerCheckResult& result) {
  if (result.Status == TCheckStatus::Online)
    return "online " + std::to_string(result.ConnectMs) + " ms";
  return StatusTexts[static_cast<int>(result.Status)];
}

std::string CheckTlsText(TCheckTls tls) {
  switch (tls) {
  case TCheckTls::Yes:
    return "yes";
  case TCheckTls::No:
    return "no";
  case TCheckTls::Unknown:
    break;
  }
  return "";
}

// --- Replies ---

void TReplyScanner::Add(std::string_view bytes) {
  const char* at = bytes.data();
  const char* const end = at + bytes.size();
  while (at < end && FScan.State == TReplyScan::TState::Incomplete) {
    bool ended = false;
    at += TakeLineText(FLine, at, end, ended);
    CheckFirstLine();
    if (!ended || FScan.State != TReplyScan::TState::Incomplete)
      continue;
    TakeLine();
    FLine.clear();
  }
}

// A first line must start "ddd " or "ddd-" (or be the code alone); binary or
// other text is known as soon as its first bytes are.
void TReplyScanner::CheckFirstLine() {
  if (!FScan.Lines.empty())
    return;
  for (std::size_t i = 0; i < std::min<std::size_t>(FLine.size(), 4); ++i) {
    const char c = FLine[i];
    const bool ok = i < 3 ? std::isdigit(static_cast<unsigned char>(c)) != 0 : c == ' ' || c == '-';
    if (!ok)
      FScan.State = TReplyScan::TState::NotFtp;
  }
}

void TReplyScanner::TakeLine() {
  if (FScan.Lines.empty() && FLine.size() < 3) {
    FScan.State = TReplyScan::TState::NotFtp;
    return;
  }
  FScan.Lines.push_back(FLine);
  int code = 0;
  if (FReply.Add(FLine, code) == TReplyLines::TStep::Done) {
    FScan.Code = code;
    FScan.State = TReplyScan::TState::Complete;
  }
}

TReplyScan ScanReply(std::string_view received) {
  TReplyScanner scanner;
  scanner.Add(received);
  return scanner.Scan();
}

TCheckStatus GreetingStatus(const TReplyScan& scan, bool overCap) {
  switch (scan.State) {
  case TReplyScan::TState::Complete:
    if (scan.Code == 220)
      return TCheckStatus::Online;
    // 120: the server will be ready in a while.
    return scan.Code == 421 || scan.Code == 120 ? TCheckStatus::Busy : TCheckStatus::NotFtp;
  case TReplyScan::TState::NotFtp:
    return TCheckStatus::NotFtp;
  case TReplyScan::TState::Incomplete:
    break;
  }
  return overCap ? TCheckStatus::NotFtp : TCheckStatus::NoAnswer;
}

TCheckTls FeatTls(const TReplyScan& scan) {
  if (scan.State != TReplyScan::TState::Complete)
    return TCheckTls::Unknown;
  if (scan.Code >= 500)
    return TCheckTls::No;
  if (scan.Code != 211)
    return TCheckTls::Unknown;
  // The lines between the reply's first and last.
  std::vector<std::string> features;
  if (scan.Lines.size() > 2)
    features.assign(scan.Lines.begin() + 1, scan.Lines.end() - 1);
  return TServerFeatures::FromReply(features).AuthTls() ? TCheckTls::Yes : TCheckTls::No;
}

// --- Addresses ---

bool IsLocalAddress(const std::string& numeric) {
  in_addr v4{};
  if (inet_pton(AF_INET, numeric.c_str(), &v4) == 1)
    return IsLocalIpv4(ntohl(v4.s_addr));
  in6_addr v6{};
  const std::string bare = numeric.substr(0, numeric.find('%'));
  if (inet_pton(AF_INET6, bare.c_str(), &v6) == 1)
    return IsLocalIpv6(v6);
  return true;
}

bool ParseCheckTarget(const std::string& address, TCheckTarget& target) {
  THostPort parsed;
  try {
    parsed = ParseHostPort(address, 0);
  } catch (const Exception&) {
    return false;
  }
  if (!IsHostText(parsed.Host))
    return false;
  if (parsed.Port == 0) {
    // No port at all is the default one; one that is no port is bad.
    const bool bare = address == parsed.Host || address == "[" + parsed.Host + "]";
    if (!bare)
      return false;
    parsed.Port = 21;
  }
  target = {parsed.Host, parsed.Port};
  return true;
}

int CompareCheckStatus(const std::string& a, const std::string& b) {
  long msA = 0, msB = 0;
  const int rankA = StatusRank(a, msA), rankB = StatusRank(b, msB);
  return rankA != rankB ? Sign(rankA - rankB) : Sign(msA - msB);
}

int CompareCheckTls(const std::string& a, const std::string& b) {
  const auto rank = [](const std::string& text) {
    return text == "yes" ? 0 : text == "no" ? 1 : 2;
  };
  return Sign(rank(a) - rank(b));
}

// --- One check ---

TServerCheckResult CheckServer(const std::string& address, bool allowLocal,
                               const std::atomic<bool>& cancel, const TCheckSettings& settings) {
  TServerCheckResult result;
  TCheckTarget target;
  if (!ParseCheckTarget(address, target)) {
    result.Status = TCheckStatus::BadAddress;
    return result;
  }
  const auto until = Clock::now() + milliseconds(settings.TimeoutMs);
  try {
    std::vector<std::string> found = LookUp(target.Host, settings, until, cancel);
    if (found.empty()) {
      result.Status = TCheckStatus::UnknownHost;
      return result;
    }
    std::vector<std::string> allowed;
    for (const std::string& numeric : found)
      if (allowLocal || !IsLocalAddress(numeric))
        allowed.push_back(numeric);
    if (allowed.empty()) {
      result.Status = TCheckStatus::NotChecked;
      return result;
    }
    TCheckConnection connection;
    switch (ConnectAny(connection, allowed, target.Port, until, cancel, result.ConnectMs)) {
    case TCheckConnection::TOutcome::Refused:
      result.Status = TCheckStatus::Refused;
      return result;
    case TCheckConnection::TOutcome::NoAnswer:
      result.Status = TCheckStatus::NoAnswer;
      return result;
    case TCheckConnection::TOutcome::Connected:
      break;
    }
    return Exchange(connection, result, settings, until, cancel);
  } catch (const TCancelled&) {
    result = {};
    return result;
  }
}

// --- The checks of one list ---

struct TServerChecker::TRun {
  uint64_t Id = 0;
  bool AllowLocal = false;
  // Each server once, with the rows that name it.
  std::vector<std::pair<std::string, std::vector<std::size_t>>> Servers;
  std::atomic<std::size_t> Next{0};
  std::atomic<bool> Cancel{false};
  std::vector<std::thread> Threads;
};

TServerChecker::TServerChecker(TSink sink, TCheckSettings settings)
    : FSink(std::move(sink)), FSettings(std::move(settings)) {}

TServerChecker::~TServerChecker() {
  Cancel();
}

uint64_t TServerChecker::Start(const std::vector<std::string>& addresses, bool allowLocal) {
  Cancel();
  auto run = std::make_unique<TRun>();
  run->Id = ++FRunCount;
  run->AllowLocal = allowLocal;
  std::map<std::string, std::size_t> seen;
  for (std::size_t row = 0; row < std::min(addresses.size(), MaxRows); ++row) {
    TCheckTarget target;
    std::string key = addresses[row];
    if (ParseCheckTarget(addresses[row], target)) {
      std::transform(target.Host.begin(), target.Host.end(), target.Host.begin(),
                     [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      key = FormatHostPort(target.Host, target.Port);
    }
    auto [at, added] = seen.emplace(key, run->Servers.size());
    if (added)
      run->Servers.push_back({addresses[row], {}});
    run->Servers[at->second].second.push_back(row);
  }
  FPending = run->Servers.size();
  const std::size_t threads = std::min<std::size_t>(MaxParallel, run->Servers.size());
  for (std::size_t i = 0; i < threads; ++i)
    run->Threads.emplace_back([this, &run = *run] { Work(run); });
  FRun = std::move(run);
  return FRunCount;
}

void TServerChecker::Cancel() {
  if (!FRun)
    return;
  FRun->Cancel = true;
  for (std::thread& thread : FRun->Threads)
    thread.join();
  FRun.reset();
  FPending = 0;
}

void TServerChecker::Work(TRun& run) {
  for (;;) {
    const std::size_t index = run.Next++;
    if (index >= run.Servers.size() || run.Cancel)
      return;
    const auto& [address, rows] = run.Servers[index];
    TChecked checked{run.Id, rows, CheckServer(address, run.AllowLocal, run.Cancel, FSettings)};
    if (run.Cancel)
      return;
    FSink(std::move(checked));
    --FPending;
  }
}
