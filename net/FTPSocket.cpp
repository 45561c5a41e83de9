#include "net/FTPSocket.h"

#include "net/TextTokens.h"
#include "platform/Exception.h"
#include "platform/TickCount.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <memory>
#include <system_error>
#include <vector>

namespace {

// Bytes one system call may move on the data connection and the local file;
// the block events are cut from these chunks. Uploads go in smaller pieces:
// the server sets their pace, and against pyftpdlib 64 KiB sends did best
// (ahead of 128 KiB and 1 MiB, level with sendfile); an abort also leaves
// less beyond the last reported block on the server.
constexpr int ChunkSize = 1 << 20;
constexpr std::size_t SendChunkSize = 64 << 10;

std::string IoErrorMessage(int error) {
  switch (error) {
  case EACCES:
  case EPERM:
  case EROFS:
    return "File access denied";
  case ENOSPC:
  case EDQUOT:
    return "Disk full";
  case ENOENT:
  case ENOTDIR:
    return "File not found";
  default:
    return std::generic_category().message(error);
  }
}

// A CR or LF would end the command early and let the rest pass as a second one.
void RefuseLineBreaks(const std::string& argument) {
  if (HasLineBreak(argument))
    throw Exception("A name or password holds a line break (CR or LF) and was not sent");
}

int ClampSeconds(uint64_t seconds) {
  return static_cast<int>(std::min<uint64_t>(seconds, INT_MAX));
}

// Fails a listing or transfer once nothing has moved on its data connection
// for the stall limit.
class TStallWatch {
public:
  explicit TStallWatch(int seconds) : FSeconds(seconds) { Moved(); }
  void Moved() { FDeadline = GetTickCount() + static_cast<uint32_t>(FSeconds) * 1000u; }
  void Check() const {
    if (TicksPassed(GetTickCount(), FDeadline))
      throw Exception("DTP socket stalled: nothing moved for " + std::to_string(FSeconds) +
                      " seconds");
  }

private:
  int FSeconds;
  uint32_t FDeadline = 0;
};

// Waits until the data connection takes more bytes; false once Aborted is set.
bool WaitToSend(int fd, const std::atomic<bool>& aborted, const TStallWatch& stall) {
  for (;;) {
    if (aborted)
      return false;
    pollfd p{fd, POLLOUT, 0};
    int ready = ::poll(&p, 1, 1000);
    if (ready > 0 || (ready < 0 && errno != EINTR))
      return true; // a failure shows in the send that follows
    stall.Check();
  }
}

// Sends all bytes; false when Aborted cut it short.
bool SendWhole(int fd, const char* data, std::size_t size, const std::atomic<bool>& aborted,
               TStallWatch& stall) {
  while (size > 0) {
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!WaitToSend(fd, aborted, stall))
        return false;
      continue;
    }
    if (n <= 0)
      throw Exception("Error sending file buffer");
    data += n;
    size -= static_cast<std::size_t>(n);
    stall.Moved();
  }
  return true;
}

} // namespace

// The local side of a transfer: raw bytes, errors raised with their message.
class TFTPSocket::TLocalFile {
public:
  TLocalFile(std::string name, int flags) : FName(std::move(name)) {
    FFd = ::open(FName.c_str(), flags | O_CLOEXEC, 0666);
    if (FFd < 0)
      throw Exception(IoErrorMessage(errno));
  }
  ~TLocalFile() {
    if (FFd >= 0)
      ::close(FFd);
  }
  TLocalFile(const TLocalFile&) = delete;
  TLocalFile& operator=(const TLocalFile&) = delete;

  int Fd() const { return FFd; }

  void Write(const char* data, std::size_t size) {
    while (size > 0) {
      ssize_t n = ::write(FFd, data, size);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        throw Exception(IoErrorMessage(n < 0 ? errno : ENOSPC));
      data += n;
      size -= static_cast<std::size_t>(n);
    }
  }

  std::size_t Read(char* data, std::size_t size) {
    for (;;) {
      ssize_t n = ::read(FFd, data, size);
      if (n >= 0)
        return static_cast<std::size_t>(n);
      if (errno != EINTR)
        throw Exception(IoErrorMessage(errno));
    }
  }

  void Truncate(uint64_t size) {
    if (::ftruncate(FFd, static_cast<off_t>(size)) != 0)
      throw Exception(IoErrorMessage(errno));
  }

  void Close() {
    int fd = FFd;
    FFd = -1;
    if (fd >= 0 && ::close(fd) != 0)
      throw Exception(IoErrorMessage(errno));
  }

  // Best effort: the caller is already reporting the error that led here.
  void Remove() {
    if (FFd >= 0)
      ::close(FFd);
    FFd = -1;
    ::unlink(FName.c_str());
  }

private:
  std::string FName;
  int FFd = -1;
};

TFTPSocket::TFTPSocket() = default;

TFTPSocket::~TFTPSocket() = default;

int TFTPSocket::Seconds(uint32_t factor) const {
  return ClampSeconds(static_cast<uint64_t>(ResponseTimeout) * factor);
}

void TFTPSocket::SendCommand(const std::string& command, const std::string& argument) {
  RefuseLineBreaks(argument);
  // A server that has hung up is noticed here rather than by a failing send,
  // so the command shows up as unanswered like on any closed connection.
  if (Connected() && PeerHungUp()) {
    FConnected = false; // nothing more can be said on it, not even "quit"
    Close();
  }
  WriteLine(command + argument + "\r");
}

void TFTPSocket::ReadGreeting() {
  std::string line;
  try {
    // The greeting's code is not examined: a refusal shows at the user command.
    ReadFinalReply(line, Seconds());
  } catch (const Exception&) {
    Close();
    throw Exception("FTP server not responding");
  }
}

void TFTPSocket::Open() {
  RefuseLineBreaks(UserName);
  RefuseLineBreaks(UserPass);
  DirCache.clear();
  if (Connected())
    Close();
  TSemaphoreLock hold(Lock);
  if (!Connect(RemoteAddr, static_cast<int>(RemotePort),
               ClampSeconds(static_cast<uint64_t>(ResponseTimeout) * 3 / 2)))
    throw Exception("Could not connect to FTP server");
  ReadGreeting();
  std::string reply;
  SendCommand("user ", UserName);
  ExpectReply(reply, Seconds(), "Could not login to FTP server");
  SendCommand("pass ", UserPass);
  ExpectReply(reply, Seconds(), "Could not login to FTP server");
}

void TFTPSocket::Close() {
  if (!HasSocket())
    return;
  try {
    WriteLine("quit\r");
    WaitWritable(8);
  } catch (...) {
    // Saying goodbye to a server that is gone must not stop the close.
  }
  TBaseSocket::Close();
  DirCache.clear();
}

std::string TFTPSocket::GetCurrentDir() {
  if (!DirCache.empty())
    return DirCache;
  TSemaphoreLock hold(Lock);
  SendCommand("pwd");
  std::string reply;
  ExpectReply(reply, Seconds(), "Could not retrieve current directory name");
  std::string directory;
  NextToken(reply, " ", directory);
  if (directory.empty() || directory[0] != '/')
    directory = "/" + directory;
  DirCache = directory;
  return directory;
}

void TFTPSocket::ChangeDir(const std::string& directory) {
  RefuseLineBreaks(directory);
  DirCache.clear();
  TSemaphoreLock hold(Lock);
  SendCommand("cwd ", directory);
  std::string reply;
  ExpectReply(reply, Seconds(), "Could not change directory");
}

void TFTPSocket::SendPort(TBaseSocket& listener) {
  std::string address = listener.GetLocalAddress();
  int port = listener.GetLocalPort();
  std::string line = "port ";
  for (int i = 0; i < 4; ++i) {
    std::string part;
    SplitOff(address, ".", part);
    line += part + ",";
  }
  line += std::to_string((port >> 8) & 255) + "," + std::to_string(port & 255);
  SendCommand(line);
  std::string reply;
  ExpectReply(reply, Seconds(), "Server would not accept DTP port setting");
}

std::unique_ptr<TBaseSocket> TFTPSocket::OpenListener() {
  auto listener = std::make_unique<TBaseSocket>();
  listener->Bind(GetLocalAddress(), 0);
  if (!listener->Listen(1))
    throw Exception("Error configuring DTP socket");
  SendPort(*listener);
  return listener;
}

int TFTPSocket::ReadFirstReply(std::string& line) {
  int code = 0;
  if (!ReadWholeReply(code, line, Seconds()))
    throw Exception("Error preparing DTP socket");
  return code;
}

void TFTPSocket::ExpectFileReply() {
  std::string line;
  int code = ReadFirstReply(line);
  if (code < 400)
    return;
  std::string words = TrimControls(line);
  // A reply of a bare code would otherwise raise an empty message.
  throw Exception(words.empty() ? std::to_string(code) : words);
}

std::unique_ptr<TBaseSocket> TFTPSocket::AcceptFromServer(TBaseSocket& listener,
                                                          const std::string& failure) {
  const std::string server = GetPeerAddress();
  const uint32_t deadline = GetTickCount() + static_cast<uint32_t>(Seconds()) * 1000u;
  auto data = std::make_unique<TBaseSocket>();
  for (;;) {
    uint32_t now = GetTickCount();
    if (TicksPassed(now, deadline))
      throw Exception(failure);
    int left = static_cast<int>((deadline - now + 999) / 1000);
    if (!listener.Accept(data.get(), left))
      throw Exception(failure);
    if (data->GetPeerAddress() == server)
      return data;
    // Only the server may deliver or take our data; anyone else is dropped
    // and the wait for the server goes on.
    data->Close();
  }
}

void TFTPSocket::FinishTransfer(std::unique_ptr<TBaseSocket>& data,
                                std::unique_ptr<TBaseSocket>& listener) {
  data->Close();
  data.reset();
  std::string reply;
  ExpectReply(reply, Seconds(), "Server failed to finish DTP socket request");
  listener->Close();
  listener.reset();
}

void TFTPSocket::ReportBlocks(const TFTPOnBlockXFer& event, uint64_t& reported, uint64_t available,
                              bool final) {
  while (!Aborted) {
    uint64_t left = available - reported;
    if (left == 0 || (left < BlockSize && !final))
      return;
    uint32_t block = static_cast<uint32_t>(std::min<uint64_t>(left, BlockSize));
    reported += block;
    FBytesTransferred = reported;
    if (event)
      event(*this, block);
  }
}

void TFTPSocket::List() {
  TSemaphoreLock hold(Lock);
  auto listener = OpenListener();
  SendCommand("LIST");
  std::string line;
  if (ReadFirstReply(line) >= 400)
    throw Exception("Server failed to receive DTP socket request");
  auto data = AcceptFromServer(*listener, "DTP socket failed to receive incoming list");
  ReadListing(*data);
  FinishTransfer(data, listener);
}

void TFTPSocket::ReadListing(TBaseSocket& data) {
  TStallWatch stall(Seconds(StallFactor));
  std::string line;
  for (;;) {
    std::size_t pendingBefore = data.PendingText().size();
    uint32_t started = GetTickCount();
    int length = data.ReadLine(line, Seconds());
    if (length < 0)
      return;
    if (length > 0) {
      stall.Moved();
      if (OnListItem)
        OnListItem(*this, line);
      continue;
    }
    // 0 is an empty line or a time-out; a time-out may still have brought
    // part of a line.
    bool timedOut = TicksPassed(GetTickCount(), started + static_cast<uint32_t>(Seconds()) * 1000u);
    if (!timedOut || data.PendingText().size() != pendingBefore)
      stall.Moved();
    else
      stall.Check();
  }
}

std::unique_ptr<TBaseSocket> TFTPSocket::StartFileTransfer(TBaseSocket& listener,
                                                           const std::string& command,
                                                           const std::string& remoteName,
                                                           const std::string& acceptFailure) {
  std::string reply;
  SendCommand("TYPE I");
  ExpectReply(reply, Seconds(), "Server does not support the IMAGE transfer type");
  SendCommand(command, remoteName);
  ExpectFileReply();
  return AcceptFromServer(listener, acceptFailure);
}

void TFTPSocket::RetrieveFile(const std::string& remoteName, const std::string& localName) {
  TSemaphoreLock hold(Lock);
  Aborted = false;
  FBytesTransferred = 0;
  RefuseLineBreaks(remoteName);
  TLocalFile file(localName, O_WRONLY | O_CREAT | O_TRUNC);
  try {
    auto listener = OpenListener();
    auto data = StartFileTransfer(*listener, "RETR ", remoteName,
                                  "DTP socket failed to receive incoming file");
    ReceiveFile(*data, file);
    FinishTransfer(data, listener);
    file.Close();
  } catch (...) {
    file.Remove();
    if (!Aborted)
      throw;
  }
}

char* TFTPSocket::TransferBuffer() {
  // Kept for the life of the connection and never cleared: a fresh 1 MiB
  // buffer per file costs a page fault per 4 KiB, which dominates small files.
  if (!FTransferBuffer)
    FTransferBuffer.reset(new char[ChunkSize]);
  return FTransferBuffer.get();
}

void TFTPSocket::ReceiveFile(TBaseSocket& data, TLocalFile& file) {
  char* buffer = TransferBuffer();
  TStallWatch stall(Seconds(StallFactor));
  uint64_t written = 0;
  uint64_t reported = 0;
  while (!Aborted) {
    int count = data.ReadBuffer(buffer, ChunkSize, Seconds());
    if (count < 0)
      break;
    if (count == 0) {
      stall.Check();
      continue;
    }
    stall.Moved();
    file.Write(buffer, static_cast<std::size_t>(count));
    written += static_cast<uint64_t>(count);
    ReportBlocks(OnBlockRecv, reported, written, false);
  }
  ReportBlocks(OnBlockRecv, reported, written, true);
  // After an abort the file keeps exactly the blocks that were reported.
  if (written != reported)
    file.Truncate(reported);
}

void TFTPSocket::StoreFile(const std::string& remoteName, const std::string& localName) {
  TSemaphoreLock hold(Lock);
  Aborted = false;
  FBytesTransferred = 0;
  RefuseLineBreaks(remoteName);
  TLocalFile file(localName, O_RDONLY);
  try {
    auto listener = OpenListener();
    auto data = StartFileTransfer(*listener, "STOR ", remoteName, "DTP socket failed to send file");
    SendFile(*data, file);
    // Closing the data connection tells the server the file has ended.
    FinishTransfer(data, listener);
    file.Close();
  } catch (...) {
    if (!Aborted)
      throw;
  }
}

void TFTPSocket::SendFile(TBaseSocket& data, TLocalFile& file) {
  char* buffer = TransferBuffer();
  TStallWatch stall(Seconds(StallFactor));
  uint64_t sent = 0;
  uint64_t reported = 0;
  while (!Aborted) {
    std::size_t count = file.Read(buffer, SendChunkSize);
    if (count == 0 || !SendWhole(data.Handle(), buffer, count, Aborted, stall))
      break;
    sent += count;
    ReportBlocks(OnBlockSend, reported, sent, false);
  }
  ReportBlocks(OnBlockSend, reported, sent, true);
}
