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
