/*
 * Turns a caught error into one that names the object it concerned. RunNaming passes what its
 * operation throws to RaiseNamed, which gets the extra line from ErrorDetail and raises a
 * TNamedError; ErrorBoxText joins message and detail for display.
 */
#include "net/ErrorReport.h"

#include "net/ServerRefusal.h"
#include "net/SocketIdle.h"

std::string QuotedName(const std::string& name) {
  return "'" + name + "'";
}

std::string ErrorDetail(const std::string& object, const std::exception& error) {
  const auto* refusal = dynamic_cast<const TServerRefusal*>(&error);
  // A message that names the object itself ("the certificate of host:port
  // was not trusted") is not followed by it again.
  if (!refusal)
    return std::string(error.what()).find(object) == std::string::npos ? object : "";
  std::string reply = std::to_string(refusal->Code());
  if (!refusal->Reply().empty())
    reply += " " + refusal->Reply();
  return object.empty() ? reply : object + ": " + reply;
}

std::string ErrorBoxText(const std::string& message, const std::string& detail) {
  std::string text = message;
  // The unsigned cast puts the bytes of UTF-8 letters above '.', so they get a stop too; a closing
  // "!" (33 against 46) does not.
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
    text += '.';
  return detail.empty() ? text : text + "\r" + detail;
}

void RaiseNamed(const std::string& object) {
  try {
    throw;
  } catch (const TCancelled&) {
    throw;
  } catch (const TNamedError&) {
    // Keeps the innermost name when RunNaming calls nest.
    throw;
  } catch (const std::exception& error) {
    const std::string detail = ErrorDetail(object, error);
    if (detail.empty())
      throw;
    throw TNamedError(error.what(), detail);
  }
}

void RunNaming(const std::string& object, const std::function<void()>& operation) {
  try {
    operation();
  } catch (...) {
    RaiseNamed(object);
  }
}
