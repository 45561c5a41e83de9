#pragma once

#include "net/BaseSocket.h"

#include <cstdint>
#include <string>
#include <vector>

// A small blocking SMTP client that hands one letter to a mail server:
// Open (connect, greeting, helo), Send once, Close. Every failure is an
// Exception with a fixed message.
class TSMTPSocket : public TBaseSocket {
public:
  TSMTPSocket() = default;

  std::string EMailFrom;
  std::string EMailTo;
  std::string RemoteAddr;
  uint32_t RemotePort = 25;
  // Seconds to wait for each reply line; the connect gets half as long again.
  uint32_t Timeout = 16;

  bool Open();
  // `lines`: header lines, an empty line, body lines, without line ends.
  void Send(const std::vector<std::string>& lines);
  // Says quit when connected and releases the handle; harmless without one.
  void Close() override;

  // Raises a clear error when `text` holds a CR or LF: such a text would put
  // a command or a header line of its own on the wire. `what` names the text
  // in the message, as in "the sender's address".
  static void CheckSingleLine(const std::string& text, const std::string& what);

private:
  void ReadGreeting();
  std::string HeloName();
  void Command(const std::string& command, const std::string& errorText);
};
