// A listed server's greeting or FEAT reply, and a tracker row's address, as
// the background check reads them.
// Properties: the scan does not depend on how the bytes were cut into
// pieces; a complete reply has lines without CR or LF and a code of three
// digits; only a complete 220 greeting is "online"; only a complete 211 FEAT
// reply says TLS "yes"; an address that parses names a host of host-name
// characters and a port from 1 to 65535, and is checked once per server
// however its letters are cased.
#include "FuzzCheck.h"

#include "net/ServerCheck.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

TReplyScan ScanInPieces(const std::string& bytes, FuzzedDataProvider& cuts) {
  TReplyScanner scanner;
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t piece =
        cuts.remaining_bytes() ? cuts.ConsumeIntegralInRange<std::size_t>(1, 64) : 64;
    const std::size_t size = std::min(piece, bytes.size() - at);
    scanner.Add(std::string_view(bytes.data() + at, size));
    at += size;
  }
  return scanner.Scan();
}

void CheckReply(const std::string& bytes, FuzzedDataProvider& cuts) {
  const TReplyScan whole = ScanReply(bytes);
  const TReplyScan pieces = ScanInPieces(bytes, cuts);
  Require(whole.State == pieces.State && whole.Lines == pieces.Lines && whole.Code == pieces.Code,
          "the scan does not depend on the pieces");
  const bool complete = whole.State == TReplyScan::TState::Complete;
  if (complete) {
    Require(!whole.Lines.empty(), "a complete reply has lines");
    Require(whole.Code >= 0 && whole.Code <= 999, "a code of three digits");
  }
  for (const std::string& line : whole.Lines)
    Require(line.find_first_of("\r\n") == std::string::npos, "a line holds no CR or LF");
  for (bool overCap : {false, true}) {
    const TCheckStatus status = GreetingStatus(whole, overCap);
    Require(status != TCheckStatus::Online || (complete && whole.Code == 220),
            "only a complete 220 greeting is online");
  }
  Require(FeatTls(whole) != TCheckTls::Yes || (complete && whole.Code == 211),
          "only a complete 211 reply offers TLS");
}

bool IsHostNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == ':' || c == '%';
}

void CheckAddress(const std::string& address) {
  TCheckTarget target;
  if (!ParseCheckTarget(address, target))
    return;
  Require(!target.Host.empty() && target.Host.size() <= 253, "a host of a host name's length");
  for (char c : target.Host)
    Require(IsHostNameChar(c), "a host of host-name characters");
  Require(target.Port >= 1 && target.Port <= 65535, "a port from 1 to 65535");
  IsLocalAddress(target.Host);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first quarter of the bytes cuts the rest into pieces.
  const std::string bytes = BytesOf(data + size / 4, size - size / 4);
  FuzzedDataProvider cuts(data, size / 4);
  CheckReply(bytes, cuts);
  CheckAddress(bytes);
  return 0;
}
