#pragma once

#include "LoopbackPeer.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class FakeFtpServer;

// One control connection of the fake server, handed to command handlers.
class FakeFtpSession {
public:
  FakeFtpSession(FakeFtpServer& server, PeerConnection& control);
  ~FakeFtpSession();
  FakeFtpSession(const FakeFtpSession&) = delete;
  FakeFtpSession& operator=(const FakeFtpSession&) = delete;

  FakeFtpServer& Server() { return FServer; }
  PeerConnection& Control() { return FControl; }
  // Sends one reply line; CR LF is added.
  void Reply(const std::string& line);
  // The data connection: after a passive command the client's connection to
  // the passive listener (waited for up to 5 s), else a connection to the
  // address of the last port command (from `fromAddress` when given); null
  // when that fails.
  std::unique_ptr<PeerConnection> ConnectData(const std::string& fromAddress = "");
  // Opens the passive listener on the control connection's local address
  // (replacing one still open) and returns its port; the reply is the
  // caller's. `backlog` 0 with one connection parked in it makes a listener
  // that takes no further connection.
  int OpenPassive(int backlog = 1);
  // The client has connected to the passive listener (not yet taken).
  bool PassiveConnectionWaiting() const;
  // The control connection's local address, numeric ("127.0.0.1", "::1").
  std::string LocalAddress() const;
  // Sends bytes on a data connection; false when the client stopped taking them.
  static bool SendData(PeerConnection& data, const std::string& bytes);
  // The working directory, always absolute.
  const std::string& Cwd() const { return FCwd; }
  void SetCwd(const std::string& cwd) { FCwd = cwd; }
  std::string Resolve(const std::string& name) const;
  // The address and port of the last port command.
  const std::string& DataHost() const { return FDataHost; }
  int DataPort() const { return FDataPort; }
  bool ParsePort(const std::string& argument);
  // "|2|::1|2121|" (any delimiter); the same as ParsePort for either family.
  bool ParseExtendedPort(const std::string& argument);
  // Ends the session after the current handler.
  void Hangup() { FHangup = true; }
  bool HungUp() const { return FHangup; }

private:
  FakeFtpServer& FServer;
  PeerConnection& FControl;
  std::string FCwd = "/";
  void ClosePassive();

  std::string FDataHost;
  int FDataPort = 0;
  int FPassiveFd = -1;
  bool FHangup = false;
};

// A scripted FTP server on 127.0.0.1 (or ::1) for tests, one connection at a
// time. By default it behaves like a small real server over an in-memory tree
// (user, pass, pwd, cwd, port, eprt, epsv, pasv, type, list, retr, stor,
// quit); any command word can be given fixed reply lines or a handler of its
// own.
class FakeFtpServer {
public:
  using Handler = std::function<void(FakeFtpSession& session, const std::string& argument)>;

  explicit FakeFtpServer(const std::string& address = "127.0.0.1");
  ~FakeFtpServer();
  FakeFtpServer(const FakeFtpServer&) = delete;
  FakeFtpServer& operator=(const FakeFtpServer&) = delete;

  int Port() const { return FPeer->Port(); }
  int Connections() const { return FPeer->Accepted(); }
  // Serves each new connection at once, beside those still open.
  void SetConcurrent(bool concurrent) { FPeer->SetConcurrent(concurrent); }

  // Lines sent on connect, each without CR LF (default: one "220" line).
  // Raw bytes can be sent instead with SetRawGreeting.
  void SetGreeting(const std::vector<std::string>& lines);
  void SetRawGreeting(std::string bytes);
  // Fixed reply lines for a command word (matched without letter case).
  void SetReply(const std::string& word, std::vector<std::string> lines);
  void SetHandler(const std::string& word, Handler handler);
  // The default handling of a command word, for handlers that add to it.
  void RunDefault(FakeFtpSession& session, const std::string& word, const std::string& argument);

  // The in-memory tree; paths are absolute ("/pub/a.txt").
  void AddDir(const std::string& path);
  void AddFile(const std::string& path, const std::string& contents);
  bool HasFile(const std::string& path) const;
  std::string File(const std::string& path) const;
  // Raw bytes sent for LIST in `dir`, instead of lines made from the tree.
  void SetListing(const std::string& dir, std::string bytes);

  // Sessions beyond `most` open at once are refused with `reply` (without
  // CR LF) and closed: as the greeting, or as the answer to the command
  // `word` when one is given. 0 takes any number.
  void SetSessionCap(int most, std::string reply, std::string word = "");
  // The most sessions that were open at once, and how many were refused.
  int MostSessions() const { return FMostSessions; }
  int RefusedSessions() const { return FRefusedSessions; }

  // Every command line received, without CR LF, in order.
  std::vector<std::string> Commands() const;
  // Waits (up to the time-out) until `count` command lines have arrived.
  bool WaitForCommands(std::size_t count, int timeoutMs = 2000) const;

private:
  void Serve(PeerConnection& control);
  std::string MakeListing(const std::string& dir) const;
  void SendOnData(FakeFtpSession& session, const std::string& bytes);

  mutable std::mutex FMutex;
  std::string FGreeting = "220 Fake FTP server ready\r\n";
  std::map<std::string, std::vector<std::string>> FReplies;
  std::map<std::string, Handler> FHandlers;
  std::set<std::string> FDirs{"/"};
  std::map<std::string, std::string> FFiles;
  std::map<std::string, std::string> FListings;
  std::vector<std::string> FCommands;
  int FSessionCap = 0;
  std::string FCapReply;
  std::string FCapWord;
  std::atomic<int> FOpenSessions{0};
  std::atomic<int> FMostSessions{0};
  std::atomic<int> FRefusedSessions{0};
  std::atomic<bool> FStopping{false};
  // Last, so its thread stops before the state above goes.
  std::unique_ptr<LoopbackPeer> FPeer;
};
