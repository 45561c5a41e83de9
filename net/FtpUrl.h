#pragma once

#include <string>
#include <vector>

// A pasted ftp:// URL taken apart.
struct TFtpUrl {
  std::string Host;
  int Port = 21;
  // The path's names in order, up to the first empty one; the last may be a
  // file rather than a directory, which only the server can tell.
  std::vector<std::string> Names;
};

// Leading blanks and quotes as for a token, then an optional "ftp://" (any
// case), "host[:port]" up to the first "/", and the path's names.
TFtpUrl ParseFtpUrl(const std::string& text);
