/*
 * Plays an FTP server for tests over an in-memory tree, with each control connection handled by
 * Serve on a thread owned by the LoopbackPeer. Serve sends the greeting, then reads command lines,
 * records them and answers from a handler, fixed reply lines or RunDefault, in that order of
 * preference. The session object holds what belongs to one client: working directory, data address
 * and passive listener. Tests change the replies and the tree from their own thread while sessions
 * run, so FMutex guards the shared maps, the greeting, the cap settings and the command log, while
 * the session counters are atomic.
 */
#include "FakeFtpServer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace {

std::string Upper(std::string text) {
  for (auto& c : text)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Expects an absolute path: "/pub/a.txt" gives "/pub", and "/pub" gives "/". The root is its own
// parent.
std::string Parent(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

// True when the peer has closed; false while it is merely quiet.
bool PeerHasClosed(int fd) {
  char byte;
  // MSG_PEEK leaves the byte in the socket for the next ReadLine, and MSG_DONTWAIT makes a quiet
  // client show up as EAGAIN instead of blocking. A result of 0 is the end of the stream.
  ssize_t n = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

} // namespace

FakeFtpSession::FakeFtpSession(FakeFtpServer& server, PeerConnection& control)
    : FServer(server), FControl(control) {}

FakeFtpSession::~FakeFtpSession() {
  ClosePassive();
}

void FakeFtpSession::ClosePassive() {
  if (FPassiveFd != -1)
    close(FPassiveFd);
  // The -1 makes a repeated call harmless and tells ConnectData to use the port command's address.
  FPassiveFd = -1;
}

bool FakeFtpSession::PassiveConnectionWaiting() const {
  pollfd p{FPassiveFd, POLLIN, 0};
  return FPassiveFd != -1 && poll(&p, 1, 0) > 0;
}

std::string FakeFtpSession::LocalAddress() const {
  return LocalAddressOf(FControl.Fd());
}

int FakeFtpSession::OpenPassive(int backlog) {
  ClosePassive();
  // Port 0 lets the system pick a free port, which ListeningPort then reads back. A failed listen
  // gives 0.
  FPassiveFd = ListenOn(LocalAddress(), 0, backlog);
  return FPassiveFd == -1 ? 0 : ListeningPort(FPassiveFd);
}

void FakeFtpSession::Reply(const std::string& line) {
  FControl.Send(line + "\r\n");
}

std::unique_ptr<PeerConnection> FakeFtpSession::ConnectData(const std::string& fromAddress) {
  // An open listener takes precedence, and `fromAddress` is then ignored. Since the port commands
  // close the listener and OpenPassive makes a new one, the last successful command of either kind
  // decides the direction.
  if (FPassiveFd != -1) {
    pollfd p{FPassiveFd, POLLIN, 0};
    int fd = poll(&p, 1, 5000) > 0 ? accept(FPassiveFd, nullptr, nullptr) : -1;
    ClosePassive(); // one data connection per passive command
    return fd < 0 ? nullptr : std::make_unique<PeerConnection>(fd);
  }
  int fd = ConnectTo(FDataHost, FDataPort, fromAddress);
  if (fd == -1)
    return nullptr;
  return std::make_unique<PeerConnection>(fd);
}

bool FakeFtpSession::SendData(PeerConnection& data, const std::string& bytes) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    pollfd p{data.Fd(), POLLOUT, 0};
    // Polling in 100 ms slices brings the loop back to the deadline check while the client takes
    // nothing. The 10 s cover the whole transfer, not each piece.
    if (poll(&p, 1, 100) <= 0)
      continue;
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE could end
    // the whole test process.
    ssize_t n = send(data.Fd(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0)
      return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Makes an absolute path without "." or ".." parts. In "/pub", the name "../a/./b" becomes
// "/pub/../a/./b" and then "/a/b". A ".." at the root stays there, doubled slashes vanish, and an
// empty name gives the working directory. Nothing is looked up in the tree.
std::string FakeFtpSession::Resolve(const std::string& name) const {
  std::string full = !name.empty() && name[0] == '/' ? name : FCwd + "/" + name;
  std::vector<std::string> parts;
  std::stringstream stream(full);
  std::string part;
  while (std::getline(stream, part, '/')) {
    if (part.empty() || part == ".")
      continue;
    if (part == "..") {
      if (!parts.empty())
        parts.pop_back();
    } else {
      parts.push_back(part);
    }
  }
  std::string path;
  for (const auto& p : parts)
    path += "/" + p;
  return path.empty() ? "/" : path;
}

bool FakeFtpSession::ParsePort(const std::string& argument) {
  int n[6];
  char tail;
  // The extra %c catches trailing text: a well-formed argument converts exactly 6 items, one with
  // anything after the last number converts 7 and is refused. A refusal leaves the earlier address
  // and any passive listener as they were.
  if (std::sscanf(argument.c_str(), "%d,%d,%d,%d,%d,%d%c", &n[0], &n[1], &n[2], &n[3], &n[4], &n[5],
                  &tail) != 6)
    return false;
  FDataHost = std::to_string(n[0]) + "." + std::to_string(n[1]) + "." + std::to_string(n[2]) + "." +
              std::to_string(n[3]);
  // The port comes as high and low byte: "127,0,0,1,8,73" gives 8 * 256 + 73 = 2121.
  FDataPort = n[4] * 256 + n[5];
  ClosePassive();
  return true;
}

bool FakeFtpSession::ParseExtendedPort(const std::string& argument) {
  if (argument.size() < 2)
    return false;
  const char d = argument[0];
  std::vector<std::string> fields;
  std::size_t start = 1;
  // Collects the text before each further delimiter. For "|2|::1|2121|" the fields are "2", "::1"
  // and "2121", and `start` ends just past the last delimiter. It equals the argument's size only
  // when the closing delimiter is there and nothing follows it.
  for (std::size_t end; (end = argument.find(d, start)) != std::string::npos; start = end + 1)
    fields.push_back(argument.substr(start, end - start));
  if (fields.size() != 3 || start != argument.size() || (fields[0] != "1" && fields[0] != "2"))
    return false;
  FDataHost = fields[1];
  FDataPort = std::atoi(fields[2].c_str());
  ClosePassive();
  return FDataPort > 0;
}

// The peer's thread can call Serve as soon as it is built, so the members Serve uses must be
// declared before FPeer.
FakeFtpServer::FakeFtpServer(const std::string& address)
    : FPeer(std::make_unique<LoopbackPeer>([this](PeerConnection& c) { Serve(c); }, address)) {}

FakeFtpServer::~FakeFtpServer() {
  // Must come before the reset, which joins the threads: a session with a quiet client leaves its
  // loop only when it sees this flag, at the latest after its current 50 ms read.
  FStopping = true;
  FPeer.reset();
}

void FakeFtpServer::SetGreeting(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const auto& line : lines)
    bytes += line + "\r\n";
  SetRawGreeting(bytes);
}

void FakeFtpServer::SetRawGreeting(std::string bytes) {
  std::lock_guard hold(FMutex);
  FGreeting = std::move(bytes);
}

void FakeFtpServer::SetReply(const std::string& word, std::vector<std::string> lines) {
  std::lock_guard hold(FMutex);
  // Keys are stored in upper case because Serve looks up the word in upper case. A handler for the
  // same word wins over these lines.
  FReplies[Upper(word)] = std::move(lines);
}

void FakeFtpServer::SetHandler(const std::string& word, Handler handler) {
  std::lock_guard hold(FMutex);
  FHandlers[Upper(word)] = std::move(handler);
}

void FakeFtpServer::AddDir(const std::string& path) {
  std::lock_guard hold(FMutex);
  // Adds the missing ancestors too: "/pub/a" also enters "/pub". The walk ends at "/", which is in
  // the set from the start.
  for (std::string dir = path; dir != "/"; dir = Parent(dir))
    FDirs.insert(dir);
}

void FakeFtpServer::AddFile(const std::string& path, const std::string& contents) {
  // AddDir takes FMutex itself and the mutex is not recursive, so it has to finish before the lock
  // below.
  AddDir(Parent(path));
  std::lock_guard hold(FMutex);
  FFiles[path] = contents;
}

bool FakeFtpServer::HasFile(const std::string& path) const {
  std::lock_guard hold(FMutex);
  return FFiles.count(path) != 0;
}

std::string FakeFtpServer::File(const std::string& path) const {
  std::lock_guard hold(FMutex);
  auto found = FFiles.find(path);
  // A missing file and an empty one both give an empty string; HasFile tells them apart.
  return found == FFiles.end() ? std::string() : found->second;
}

void FakeFtpServer::SetListing(const std::string& dir, std::string bytes) {
  std::lock_guard hold(FMutex);
  FListings[dir] = std::move(bytes);
}

std::vector<std::string> FakeFtpServer::Commands() const {
  std::lock_guard hold(FMutex);
  return FCommands;
}

// The count covers all commands since the server was made, over all sessions, not just those
// arriving during the wait.
bool FakeFtpServer::WaitForCommands(std::size_t count, int timeoutMs) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Commands().size() < count) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A listing set for the folder replaces the generated one entirely. Otherwise only direct children
// appear, folders first and then files, each group in path order.
std::string FakeFtpServer::MakeListing(const std::string& dir) const {
  std::lock_guard hold(FMutex);
  auto raw = FListings.find(dir);
  if (raw != FListings.end())
    return raw->second;
  std::string listing;
  // The root has to be left out by name: being its own parent, it would otherwise be listed inside
  // itself.
  for (const auto& sub : FDirs)
    if (sub != "/" && Parent(sub) == dir)
      listing += "drwxr-xr-x 1 owner group 0 Jan 01 00:00 " + BaseName(sub) + "\r\n";
  for (const auto& [path, contents] : FFiles)
    if (Parent(path) == dir)
      listing += "-rw-r--r-- 1 owner group " + std::to_string(contents.size()) + " Jan 01 00:00 " +
                 BaseName(path) + "\r\n";
  return listing;
}

void FakeFtpServer::SendOnData(FakeFtpSession& session, const std::string& bytes) {
  auto data = session.ConnectData();
  if (!data) {
    session.Reply("425 Can't open data connection");
    return;
  }
  bool whole = FakeFtpSession::SendData(*data, bytes);
  // Closing comes before the final reply because the end of the connection is what marks the end
  // of the data for the client.
  data->Close();
  session.Reply(whole ? "226 Transfer complete" : "426 Connection closed; transfer aborted");
}

// `word` must already be in upper case, as Serve passes it; a handler calling this has to do the
// same. FMutex must not be held, since several branches lock it.
void FakeFtpServer::RunDefault(FakeFtpSession& session, const std::string& word,
                               const std::string& argument) {
  if (word == "USER") {
    session.Reply("331 Password required for " + argument);
  } else if (word == "PASS") {
    session.Reply("230 Logged in");
  } else if (word == "PWD") {
    std::string quoted;
    // A quote inside the path is doubled so that the closing quote stays recognisable: the folder
    // /a"b is sent as "/a""b".
    for (char c : session.Cwd())
      quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    session.Reply("257 \"" + quoted + "\" is current directory");
  } else if (word == "CWD") {
    std::string path = session.Resolve(argument);
    bool known;
    {
      std::lock_guard hold(FMutex);
      known = FDirs.count(path) != 0;
    }
    if (known) {
      session.SetCwd(path);
      session.Reply("250 Directory changed");
    } else {
      session.Reply("550 " + argument + ": No such directory");
    }
  } else if (word == "TYPE") {
    session.Reply("200 Type set to " + argument);
  } else if (word == "PORT") {
    session.Reply(session.ParsePort(argument) ? "200 PORT command successful"
                                              : "501 Bad PORT argument");
  } else if (word == "EPRT") {
    session.Reply(session.ParseExtendedPort(argument) ? "200 EPRT command successful"
                                                      : "501 Bad EPRT argument");
  } else if (word == "EPSV") {
    int port = session.OpenPassive();
    session.Reply("229 Entering Extended Passive Mode (|||" + std::to_string(port) + "|)");
  } else if (word == "PASV") {
    int port = session.OpenPassive();
    std::string address = session.LocalAddress();
    // This reply has room for four numbers only, so an IPv6 address cannot be written in it and
    // zeros are sent instead.
    if (address.find(':') != std::string::npos)
      address = "0.0.0.0";
    std::replace(address.begin(), address.end(), '.', ',');
    // The port is split into high and low byte: 40000 goes out as 156,64, since 156 * 256 + 64 =
    // 40000.
    session.Reply("227 Entering Passive Mode (" + address + "," + std::to_string(port >> 8) + "," +
                  std::to_string(port & 255) + ")");
  } else if (word == "LIST") {
    session.Reply("150 Here comes the directory listing");
    // Lists the working directory whatever argument came with the command.
    SendOnData(session, MakeListing(session.Cwd()));
  } else if (word == "RETR") {
    std::string path = session.Resolve(argument);
    if (!HasFile(path)) {
      session.Reply("550 " + argument + ": No such file or directory");
      return;
    }
    session.Reply("150 Opening BINARY mode data connection");
    SendOnData(session, File(path));
  } else if (word == "STOR") {
    session.Reply("150 Ok to send data");
    auto data = session.ConnectData();
    if (!data) {
      session.Reply("425 Can't open data connection");
      return;
    }
    // Reads until the client closes the connection or 10 s pass, and stores what has arrived by
    // then.
    std::string contents = data->ReadAll(10000);
    // Stored before the 226, so a test whose client has seen that reply can read the file at once.
    // Missing parent folders are created on the way.
    AddFile(session.Resolve(argument), contents);
    session.Reply("226 Transfer complete");
  } else if (word == "QUIT") {
    session.Reply("221 Goodbye");
    session.Hangup();
  } else {
    session.Reply("502 Command not implemented");
  }
}

void FakeFtpServer::SetSessionCap(int most, std::string reply, std::string word) {
  std::lock_guard hold(FMutex);
  FSessionCap = most;
  FCapReply = std::move(reply);
  FCapWord = Upper(std::move(word));
}

void FakeFtpServer::Serve(PeerConnection& control) {
  FakeFtpSession session(*this, control);
  // The count includes this session: with a cap of 2, the third one open gets 3 and is refused.
  // TLeave takes it off again on every return path.
  const int open = ++FOpenSessions;
  struct TLeave {
    std::atomic<int>& Open;
    ~TLeave() { --Open; }
  } leave{FOpenSessions};
  std::string capWord;
  std::string capReply;
  bool refused = false;
  {
    std::string greeting;
    {
      std::lock_guard hold(FMutex);
      greeting = FGreeting;
      refused = FSessionCap > 0 && open > FSessionCap;
      capWord = FCapWord;
      capReply = FCapReply;
    }
    if (refused) {
      ++FRefusedSessions;
      if (capWord.empty()) {
        control.Send(capReply + "\r\n");
        return;
      }
    } else {
      int most = FMostSessions.load();
      // Raises the maximum without a lock. When another session changed it first, the failed
      // exchange reloads `most` and the comparison is made again.
      while (open > most && !FMostSessions.compare_exchange_weak(most, open)) {
      }
    }
    control.Send(greeting);
  }
  while (!FStopping && !session.HungUp()) {
    // The short wait lets the loop notice FStopping. An empty result means a time-out or a closed
    // connection, which PeerHasClosed tells apart; a blank command line still contains its line
    // feed.
    std::string line = control.ReadLine(50);
    if (line.empty()) {
      if (PeerHasClosed(control.Fd()))
        return;
      continue;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
      line.pop_back();
    // Splits at the first blank only, so "cwd my dir" gives "CWD" and "my dir". Without a blank
    // the whole line is the word.
    std::string word = Upper(line.substr(0, line.find(' ')));
    std::string argument =
        line.find(' ') == std::string::npos ? "" : line.substr(line.find(' ') + 1);
    // A refused session given a cap word is greeted and served as usual until that word arrives;
    // the command is recorded before the refusal ends the session.
    if (refused && word == capWord) {
      {
        std::lock_guard hold(FMutex);
        FCommands.push_back(line);
      }
      session.Reply(capReply);
      return;
    }
    // Handler or replies are copied under the lock and used after it is released. A handler can
    // therefore call the server's locking methods, such as AddFile or RunDefault, without a
    // deadlock.
    Handler handler;
    std::vector<std::string> fixed;
    bool hasFixed = false;
    {
      std::lock_guard hold(FMutex);
      FCommands.push_back(line);
      if (auto found = FHandlers.find(word); found != FHandlers.end())
        handler = found->second;
      else if (auto reply = FReplies.find(word); reply != FReplies.end()) {
        fixed = reply->second;
        hasFixed = true;
      }
    }
    if (handler)
      handler(session, argument);
    else if (hasFixed)
      for (const auto& reply : fixed)
        session.Reply(reply);
    else
      RunDefault(session, word, argument);
  }
}
