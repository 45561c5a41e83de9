// "host:port" texts from the tracker, the settings, shortcut files and URLs.
// Properties: the only error is the one about brackets; the port is the
// default or one a server can listen on (1..65535); the text that
// FormatHostPort writes for the result reads back as the same host and port.
#include "FuzzCheck.h"

#include "net/TextTokens.h"
#include "platform/Exception.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

void Check(const std::string& text, int defaultPort, TPortText portText) {
  THostPort parsed;
  try {
    parsed = ParseHostPort(text, defaultPort, portText);
  } catch (const Exception& error) {
    Require(std::string(error.what()).rfind("Invalid address \"", 0) == 0,
            "only the brackets are an error");
    return;
  }
  Require(parsed.Port >= 1 && parsed.Port <= 65535, "a port within 1..65535");
  const std::string written = FormatHostPort(parsed.Host, parsed.Port);
  for (TPortText mode : {TPortText::UpToColon, TPortText::Rest}) {
    THostPort back;
    try {
      back = ParseHostPort(written, defaultPort == 1 ? 2 : 1, mode);
    } catch (const Exception&) {
      Require(false, "a written address reads back without error");
    }
    Require(back.Host == parsed.Host && back.Port == parsed.Port,
            "a written address reads back the same");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  const int defaultPort = input.ConsumeIntegralInRange<int>(1, 65535);
  const std::string text = input.ConsumeRemainingBytesAsString();
  Check(text, defaultPort, TPortText::UpToColon);
  Check(text, defaultPort, TPortText::Rest);
  return 0;
}
