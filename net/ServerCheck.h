#pragma once

#include "net/ReplyLines.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// A quick look at a listed server before the user picks it: connect, read
// the greeting, ask "FEAT", say "QUIT". Nothing is logged in to.

enum class TCheckStatus {
  Online,
  Busy,
  NotFtp,
  NoAnswer,
  Refused,
  UnknownHost,
  BadAddress,
  NotChecked
};
enum class TCheckTls { Unknown, Yes, No };

struct TServerCheckResult {
  TCheckStatus Status = TCheckStatus::NoAnswer;
  // The time the connection took to come up, for an online server.
  uint32_t ConnectMs = 0;
  TCheckTls Tls = TCheckTls::Unknown;
};

// The view's texts: "online 12 ms", "refused", ...; "yes", "no" or empty.
std::string CheckStatusText(const TServerCheckResult& result);
std::string CheckTlsText(TCheckTls tls);

// --- Rules without a connection ---

// One FTP reply at the start of received bytes, its lines taken as every
// connection of the client takes them (ReplyLines): a line ends at CR, LF is
// left out; a first line "ddd-" runs to a line "ddd ".
struct TReplyScan {
  enum class TState { Incomplete, Complete, NotFtp } State = TState::Incomplete;
  int Code = 0;
  // The reply's lines without their line ends, once complete.
  std::vector<std::string> Lines;
};
TReplyScan ScanReply(std::string_view received);

// The same, fed as the bytes come; each line is looked at once.
class TReplyScanner {
public:
  void Add(std::string_view bytes);
  const TReplyScan& Scan() const { return FScan; }

private:
  void CheckFirstLine();
  void TakeLine();

  TReplyScan FScan;
  TReplyLines FReply;
  std::string FLine;
};

// What a greeting says about the server. `scan` is what had come when the
// reading stopped: `overCap` for one that grew past the reply cap, else at
// the deadline or the server's close. One that did not end in time is "no
// answer", whatever it began with.
TCheckStatus GreetingStatus(const TReplyScan& scan, bool overCap);
// Whether the FEAT reply offers "AUTH TLS"; unknown when no reply came.
TCheckTls FeatTls(const TReplyScan& scan);

// Loopback, private, link-local, shared, unspecified, multicast and broadcast
// addresses, IPv4 inside IPv6 included: the user's own network, which a
// tracker on the open internet must not make the client probe. `numeric` is
// an address text ("10.0.0.7", "fe80::1%eth0"); anything else counts as local.
bool IsLocalAddress(const std::string& numeric);

// The host and port a row's address names: the port after the colon, 21
// when there is none. False for a text that is no host and port (brackets
// out of place, a port that is no number from 1 to 65535, characters no host
// name has).
struct TCheckTarget {
  std::string Host;
  int Port = 21;
};
bool ParseCheckTarget(const std::string& address, TCheckTarget& target);

// Orders two "Status" texts: online first, fastest first, then busy, not
// FTP, no answer, refused, unknown host, bad address, not checked, and rows
// not checked yet last. And "TLS": yes, no, unknown.
int CompareCheckStatus(const std::string& a, const std::string& b);
int CompareCheckTls(const std::string& a, const std::string& b);

// --- One check ---

struct TCheckSettings {
  // The whole check, name lookup included.
  int TimeoutMs = 5000;
  // A greeting or FEAT reply beyond this ends the check.
  std::size_t ReplyCap = 1024 * 1024;
  // Numeric address texts of a host; an empty list for an unknown one. Run
  // on a thread of its own that the check abandons at its deadline, so a
  // lookup that hangs never holds the check up. Empty: the system's resolver.
  std::function<std::vector<std::string>(const std::string& host)> Resolve;
};

// Checks the server `address` names, within the settings' time-out. Local
// addresses are checked only with `allowLocal`; `cancel` ends the check
// within 50 ms (its result is then of no use).
TServerCheckResult CheckServer(const std::string& address, bool allowLocal,
                               const std::atomic<bool>& cancel,
                               const TCheckSettings& settings = {});

// --- The checks of one list ---

// Checks the servers of a list on threads of its own, a few at once. The
// sink is called on those threads; it must not touch the window.
class TServerChecker {
public:
  static constexpr int MaxParallel = 8;
  static constexpr std::size_t MaxRows = 1000;

  struct TChecked {
    uint64_t Run = 0;
    // The indexes of the rows that name this server.
    std::vector<std::size_t> Rows;
    TServerCheckResult Result;
  };
  using TSink = std::function<void(TChecked)>;

  explicit TServerChecker(TSink sink, TCheckSettings settings = {});
  // Cancels the checks in flight.
  ~TServerChecker();
  TServerChecker(const TServerChecker&) = delete;
  TServerChecker& operator=(const TServerChecker&) = delete;

  // Cancels the run before, then checks the servers that the first MaxRows
  // of `addresses` name, each server once. Returns the run's number, which
  // every result of it carries.
  uint64_t Start(const std::vector<std::string>& addresses, bool allowLocal);
  // Ends the checks in flight and drops the rest; the sink is not called
  // again once this returns.
  void Cancel();
  // Checks of the current run not finished yet.
  std::size_t Pending() const { return FPending.load(); }

private:
  struct TRun;
  void Work(TRun& run);

  TSink FSink;
  TCheckSettings FSettings;
  uint64_t FRunCount = 0;
  std::atomic<std::size_t> FPending{0};
  std::unique_ptr<TRun> FRun;
};
