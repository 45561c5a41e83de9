#pragma once

#include "platform/Exception.h"

#include <exception>
#include <functional>
#include <string>

// An error that names what it concerned: the client's message stays the
// first line of the box, the detail (the server, folder or file, and the
// server's reply when it refused) goes on a line of its own.
class TNamedError : public Exception {
public:
  TNamedError(const std::string& message, const std::string& detail)
      : Exception(message + "\r" + detail), FMessage(message), FDetail(detail) {}

  const std::string& Message() const { return FMessage; }
  const std::string& Detail() const { return FDetail; }

private:
  std::string FMessage;
  std::string FDetail;
};

// A folder or file as a detail names it: in single quotes.
std::string QuotedName(const std::string& name);
// The detail line for `error` about `object`: the object, and after a
// refusal its code and words ("'private': 550 Not enough privileges.");
// empty when the error's own text names the object and the server refused nothing.
std::string ErrorDetail(const std::string& object, const std::exception& error);
// The text a box shows: the message with a full stop unless it ends in a
// character not above one, then the detail as it stands.
std::string ErrorBoxText(const std::string& message, const std::string& detail);
// Inside a catch block: raises the caught error again as a TNamedError about
// `object`. A cancel, and an error already named, pass unchanged.
[[noreturn]] void RaiseNamed(const std::string& object);
// Runs `operation`; an error from it is raised named after `object`.
void RunNaming(const std::string& object, const std::function<void()>& operation);
