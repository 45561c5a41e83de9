#pragma once

#include "LoopbackPeer.h"

#include <cctype>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// What the fake server answers at each step of the conversation.
struct SmtpReplies {
  std::string Greeting = "220 fake.test ESMTP\r\n";
  std::string Helo = "250 fake.test\r\n";
  std::string Mail = "250 sender ok\r\n";
  std::string Rcpt = "250 recipient ok\r\n";
  std::string Data = "354 end with <CR><LF>.<CR><LF>\r\n";
  std::string EndOfData = "250 queued\r\n";
  std::string Quit = "221 bye\r\n";
};

// A scripted SMTP server on 127.0.0.1 (or ::1): it greets, answers each command with
// the reply set for it, takes a letter after a 3xx answer to data, and keeps
// every byte it received. A reply left empty is never sent (a server that has
// gone silent); a reply may hold several lines.
class FakeSmtpServer {
public:
  explicit FakeSmtpServer(SmtpReplies replies = SmtpReplies(),
                          const std::string& address = "127.0.0.1")
      : FReplies(std::move(replies)), FPeer([this](PeerConnection& c) { Serve(c); }, address) {}

  int Port() const { return FPeer.Port(); }
  int Accepted() const { return FPeer.Accepted(); }

  std::string Received() const {
    std::lock_guard lock(FMutex);
    return FReceived;
  }

  // The letter as the server took it: the lines between the go-ahead and the
  // end mark, still dot-stuffed, CR LF kept.
  std::string Letter() const {
    std::lock_guard lock(FMutex);
    return FLetter;
  }

  // Polls until the server has received `text` (anywhere), or the time-out.
  bool WaitForReceived(const std::string& text, int timeoutMs = 2000) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Received().find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() >= deadline)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

private:
  void Record(const std::string& line, bool inLetter) {
    std::lock_guard lock(FMutex);
    FReceived += line;
    if (inLetter)
      FLetter += line;
  }

  const std::string& ReplyTo(const std::string& line) const {
    std::string word = line.substr(0, 4);
    for (auto& c : word)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (word == "helo")
      return FReplies.Helo;
    if (word == "mail")
      return FReplies.Mail;
    if (word == "rcpt")
      return FReplies.Rcpt;
    if (word == "data")
      return FReplies.Data;
    if (word == "quit")
      return FReplies.Quit;
    static const std::string unknown = "500 unknown command\r\n";
    return unknown;
  }

  void Serve(PeerConnection& connection) {
    connection.Send(FReplies.Greeting);
    bool inLetter = false;
    for (;;) {
      std::string line = connection.ReadLine(3000);
      if (line.empty())
        return;
      if (inLetter && line == ".\r\n") {
        Record(line, false);
        inLetter = false;
        connection.Send(FReplies.EndOfData);
        continue;
      }
      Record(line, inLetter);
      if (inLetter)
        continue;
      const std::string& reply = ReplyTo(line);
      connection.Send(reply);
      if (&reply == &FReplies.Data && reply.starts_with('3'))
        inLetter = true;
      if (&reply == &FReplies.Quit) {
        connection.Close();
        return;
      }
    }
  }

  SmtpReplies FReplies;
  mutable std::mutex FMutex;
  std::string FReceived;
  std::string FLetter;
  LoopbackPeer FPeer;
};
