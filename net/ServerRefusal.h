#pragma once

#include "platform/Exception.h"

#include <string>

// A command the server answered with an error code. The message is the
// client's own ("Could not change directory"); the reply is kept beside it,
// so a caller can tell a command the server did not understand from one it
// denied, and show the server's own words.
class TServerRefusal : public Exception {
public:
  TServerRefusal(const std::string& message, int code, std::string reply)
      : Exception(message), FCode(code), FReply(std::move(reply)) {}

  int Code() const { return FCode; }
  // The reply's text after its code.
  const std::string& Reply() const { return FReply; }
  // 500 to 504: the command or its argument was not understood (or not
  // taken in this state), which says nothing about the file or the login.
  bool NotUnderstood() const { return FCode >= 500 && FCode <= 504; }

private:
  int FCode;
  std::string FReply;
};

// The server wrote a reply where the connection expected TLS ("500 OOPS:
// ..." from a server that fails in the middle of a session) and hung up.
// The reply keeps the server's words and says the connection ended.
class TClosedWithWords : public TServerRefusal {
public:
  explicit TClosedWithWords(const std::string& words)
      : TServerRefusal(words + " (the server closed the connection)", CodeOf(words),
                       TextOf(words) + " (the server closed the connection)") {}

private:
  static int CodeOf(const std::string& words) { return std::stoi(words.substr(0, 3)); }
  static std::string TextOf(const std::string& words) {
    return words.size() > 4 ? words.substr(4) : std::string();
  }
};
