// A server's answer to a checksum command: the FEAT line that chose the method (first
// line of the input) and the reply's text (the rest), asked for a file of 1234 bytes.
// Properties: a digest believed is lower-case hex of the algorithm's length, and the
// HASH reply it came from names that algorithm and the whole file.
#include "FuzzCheck.h"

#include "net/ServerChecksum.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text = BytesOf(data, size);
  const std::size_t end = text.find('\n');
  const std::string feat = end == std::string::npos ? text : text.substr(0, end);
  const std::string reply = end == std::string::npos ? "" : text.substr(end + 1);
  const auto method = TServerChecksum::Choose(TServerFeatures::FromReply({feat}));
  if (!method)
    return 0;
  for (int code : {213, 250}) {
    const auto digest = method->Digest(code, reply, 1234);
    if (!digest)
      continue;
    Require(digest->size() == TServerChecksum::HexLength(method->Algorithm()),
            "a digest has its algorithm's length");
    Require(std::all_of(digest->begin(), digest->end(),
                        [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }),
            "a digest is lower-case hex");
    Require(!method->ByHash() || reply.find(" 0-1234 ") != std::string::npos,
            "a HASH reply believed covers the whole file");
  }
  return 0;
}
