/*
 * Sends a recommendation letter by e-mail to someone the user names in a dialog. The entries
 * become byte strings, pass the single-line checks, and then serve both as the client's sender and
 * recipient and as text of the letter. The checks have to come first, because the letter builder
 * inserts its arguments as they are. Declining the dialog ends the job before any connection is
 * opened.
 */
#include "ui/Main.h"

#include "net/SMTPSocket.h"
#include "net/TextTokens.h"
#include "platform/IniFile.h"
#include "ui/BusyScope.h"
#include "ui/EMail.h"
#include "ui/MessageBoxes.h"
#include "ui/Product.h"
#include "ui/Strings.h"

#include <string>
#include <vector>

namespace {

// Returns the whole message, one element per line: header lines, one empty line that ends the
// header, then the body. An argument holding a line break would break this layout.
std::vector<std::string> TellAFriendLetter(const std::string& fromName,
                                           const std::string& fromAddress,
                                           const std::string& toName,
                                           const std::string& toAddress) {
  return {
      "From: \"" + fromName + "\" <" + fromAddress + ">",
      "To: \"" + toName + "\" <" + toAddress + ">",
      "Subject: Quillfen: Server/Client System for Windows95/98/NT",
      "Reply-To: " + fromAddress,
      "Errors-To: " + fromAddress,
      "",
      fromName + " wants you to try Quillfen!",
      "",
      "Quillfen is a server/client FTP system which uses tracker server",
      "technology to make finding and using FTP servers quick and easy!",
      "",
      std::string("Visit the Quillfen home page at ") + HomePageAddress + " to download",
      "the Quillfen Client, which finds the servers that are online right now,",
      "and the Quillfen Server, which lets you share your own files with",
      "everyone else in the system. Both are free!",
      "",
      "    Mara Quill",
      std::string("    ") + CompanyName,
      "    info@quillfen.net",
  };
}

} // namespace

void TMainForm::TellAFriendAboutQuillfen1Click() {
  TellAFriend();
}

void TMainForm::TellAFriend() {
  QString fromName, fromAddress, toName, toAddress;
  if (!AskTellAFriend(fromName, fromAddress, toName, toAddress, this))
    return;
  const std::string fromNameBytes = ToBytes(fromName);
  const std::string fromBytes = ToBytes(fromAddress);
  const std::string toNameBytes = ToBytes(toName);
  const std::string toBytes = ToBytes(toAddress);
  // A line break typed into the dialog would add a command or a header line.
  TSMTPSocket::CheckSingleLine(fromNameBytes, "your name");
  TSMTPSocket::CheckSingleLine(fromBytes, "your e-mail address");
  TSMTPSocket::CheckSingleLine(toNameBytes, "your friend's name");
  TSMTPSocket::CheckSingleLine(toBytes, "your friend's e-mail address");

  {
    // The block ends the busy state and destroys the client before the closing message box opens.
    TBusyScope busy(*this, "Connecting to mail server...", HourglassCursor);
    // Declared after the busy scope: on an error it goes first, without quit.
    TSMTPSocket client;
    client.LogTag = "smtp";
    int port = FSettings.ReadInteger("Options", "MailPort", DefaultMailPort);
    // A stored port of 0 or -5 fails the first test and becomes DefaultMailPort. The result is
    // only the fallback for a server address that names no port.
    port = port > 0 && IsPortNumber(port) ? port : DefaultMailPort;
    // A bracketed IPv6 address may name its own port, as everywhere else.
    THostPort server =
        ParseHostPort(FSettings.ReadString("Options", "MailServer", DefaultMailServer), port);
    client.RemoteAddr = server.Host;
    client.RemotePort = static_cast<uint32_t>(server.Port);
    client.EMailFrom = fromBytes;
    client.EMailTo = toBytes;
    client.Open();
    std::vector<std::string> letter =
        TellAFriendLetter(fromNameBytes, fromBytes, toNameBytes, toBytes);
    ShowStatus("Sending letter...");
    client.Send(letter);
    client.Close();
  }
  // Reached only when no step above threw, so a failed connection or send never shows the thanks.
  ShowInformation(this, toName + " has been notified!\r\rThank you!");
}
