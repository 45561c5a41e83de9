#include "net/SMTPSocket.h"

#include "net/TextTokens.h"
#include "platform/Exception.h"

void TSMTPSocket::CheckSingleLine(const std::string& text, const std::string& what) {
  if (HasLineBreak(text))
    throw Exception("Line breaks are not allowed in " + what);
}

bool TSMTPSocket::Open() {
  CheckSingleLine(EMailFrom, "the sender's address");
  CheckSingleLine(EMailTo, "the recipient's address");
  if (Connected())
    Close();
  if (!Connect(RemoteAddr, static_cast<int>(RemotePort), static_cast<int>(Timeout * 3 / 2)))
    throw Exception("Could not connect to SMTP server");
  ReadGreeting();
  Command("helo " + HeloName() + "\r", "Could not talk to SMTP server");
  return true;
}

void TSMTPSocket::Send(const std::vector<std::string>& lines) {
  CheckSingleLine(EMailFrom, "the sender's address");
  CheckSingleLine(EMailTo, "the recipient's address");
  for (const auto& line : lines)
    CheckSingleLine(line, "the letter");

  Command("mail from:<" + EMailFrom + ">\r", "Mail cannot be sent from \"" + EMailFrom + "\"");
  Command("rcpt to:<" + EMailTo + ">\r", "Mail cannot be sent to \"" + EMailTo + "\"");
  Command("data\r", "Error asking to send data");
  for (const auto& line : lines)
    WriteLine((line.starts_with('.') ? "." : "") + line + "\r");
  Command(".\r", "Error sending letter");
}

void TSMTPSocket::Close() {
  if (!HasSocket())
    return;
  if (Connected()) {
    try {
      WriteLine("quit\r");
    } catch (const Exception&) {
      // The peer is gone already; the handle must still be released.
    }
    WaitWritable(static_cast<int>(Timeout));
  }
  TBaseSocket::Close();
}

// The greeting is read like any reply (1xx skipped, several lines read to the
// last), but its code is left to the helo reply to judge.
void TSMTPSocket::ReadGreeting() {
  std::string line;
  try {
    // The greeting's code is not examined: the helo reply decides.
    ReadFinalReply(line, static_cast<int>(Timeout));
  } catch (const TNotResponding&) {
    Close();
    throw Exception("SMTP server not responding");
  }
}

// An address literal of our end of the connection: always valid after helo,
// unlike a local host name that may not resolve anywhere. An IPv6 literal
// carries its tag (RFC 5321) and no zone.
std::string TSMTPSocket::HeloName() {
  std::string address = GetLocalAddress();
  if (address.empty())
    return "localhost";
  if (address.find(':') != std::string::npos)
    return "[IPv6:" + address.substr(0, address.find('%')) + "]";
  return "[" + address + "]";
}

void TSMTPSocket::Command(const std::string& command, const std::string& errorText) {
  WriteLine(command);
  std::string reply;
  ExpectReply(reply, static_cast<int>(Timeout), errorText);
}
