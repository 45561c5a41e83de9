// A pasted ftp:// URL.
// Properties: the only error is the one about brackets; the port is one a
// server can listen on (1..65535); the path's names are never empty and
// never hold a "/"; the host holds no "/"; and the URL written back from
// host, port and names reads the same.
#include "FuzzCheck.h"

#include "net/FtpUrl.h"
#include "net/TextTokens.h"
#include "platform/Exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = BytesOf(data, size);
  TFtpUrl url;
  try {
    url = ParseFtpUrl(text);
  } catch (const Exception& error) {
    Require(std::string(error.what()).rfind("Invalid address \"", 0) == 0,
            "only the brackets are an error");
    return 0;
  }
  Require(url.Port >= 1 && url.Port <= 65535, "a port within 1..65535");
  Require(url.Host.find('/') == std::string::npos, "the host holds no \"/\"");
  std::string again = "ftp://" + FormatHostPort(url.Host, url.Port);
  for (const std::string& name : url.Names) {
    Require(!name.empty() && name.find('/') == std::string::npos, "a name is one path step");
    again += "/" + name;
  }
  // Quotes and blanks at the ends belong to the pasting, not to the URL.
  const bool plain = again.find_first_of("\" \t\r\n\v\f\b") == std::string::npos;
  if (plain) {
    const TFtpUrl back = ParseFtpUrl(again);
    Require(back.Host == url.Host && back.Port == url.Port && back.Names == url.Names,
            "the URL written back reads the same");
  }
  return 0;
}
