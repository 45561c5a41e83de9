#include "net/DataPump.h"

#include "net/BaseSocket.h"
#include "net/LocalFile.h"
#include "platform/Exception.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace {

using TStep = TDataPump::TStep;

// What the kernel moves per call: the pipe holds this much (the largest size
// an unprivileged process may ask for by default), and sendfile is offered
// as much, so each call moves what the socket buffers allow.
constexpr std::size_t KernelChunk = 1 << 20;

// An upload keeps no more than this waiting unsent in the socket. A deep
// queue is sent later from the server's own system calls, as its reads open
// the window, and a server whose CPU sets the pace then also pays for our
// side of the protocol: against a busy server the whole upload got slower.
constexpr int UnsentLimit = 16 << 10;

const char* const SendFailed = "Error sending file buffer";

// The kernel will not splice or sendfile between these two (a file system or
// socket type without support): the copy takes over, nothing is lost.
bool Refused(int error) {
  return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP || error == EXDEV;
}

// Waits up to `ms`; a failure shows in the call that follows.
bool Ready(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  return ::poll(&p, 1, ms) != 0;
}

// After a send found the connection full, nothing is sent until poll says
// there is room again: the kernel takes a few bytes into a nearly full buffer
// now and then, which must not count as the data moving.
class TSendRoom {
public:
  explicit TSendRoom(int waitMs) : FWaitMs(waitMs) {}
  void Full() { FFull = true; }
  // False when there is still no room after the wait.
  bool Wait(TBaseSocket& data) {
    if (!FFull)
      return true;
    // TLS may first have to read (a key update) before it can write again.
    if (!(data.IsTls() ? data.WaitSendable(FWaitMs) : Ready(data.Handle(), POLLOUT, FWaitMs)))
      return false;
    FFull = false;
    return true;
  }

private:
  int FWaitMs;
  bool FFull = false;
};

class TCopyReceive : public TDataPump {
public:
  TCopyReceive(TBaseSocket& data, TLocalFile& file, char* buffer, std::size_t size, int waitMs)
      : FData(data), FFile(file), FBuffer(buffer), FSize(static_cast<int>(size)), FWaitMs(waitMs) {}

  TStep Step(std::size_t& moved) override {
    if (!FData.HasBufferedInput() && !Ready(FData.Handle(), POLLIN, FWaitMs))
      return TStep::Waiting;
    int count = FData.ReadBuffer(FBuffer, FSize, 1);
    if (count < 0)
      return FData.ReceiveFailed() ? TStep::Broken : TStep::Ended;
    if (count == 0)
      return TStep::Waiting;
    FFile.Write(FBuffer, static_cast<std::size_t>(count));
    moved = static_cast<std::size_t>(count);
    return TStep::Moved;
  }
  bool ZeroCopy() const override { return false; }

private:
  TBaseSocket& FData;
  TLocalFile& FFile;
  char* FBuffer;
  int FSize;
  int FWaitMs;
};

class TCopySend : public TDataPump {
public:
  TCopySend(TBaseSocket& data, TLocalFile& file, char* buffer, std::size_t size, int waitMs)
      : FData(data), FFile(file), FBuffer(buffer), FSize(size), FRoom(waitMs) {}

  TStep Step(std::size_t& moved) override {
    if (FPos == FEnd) {
      FPos = 0;
      FEnd = FFile.Read(FBuffer, FSize);
      if (FEnd == 0)
        return TStep::Ended;
    }
    for (;;) {
      if (!FRoom.Wait(FData))
        return TStep::Waiting;
      // Through the socket, so that TLS protects the bytes where it is on.
      long n = FData.SendSome(FBuffer + FPos, FEnd - FPos);
      if (n > 0) {
        FPos += static_cast<std::size_t>(n);
        moved = static_cast<std::size_t>(n);
        return TStep::Moved;
      }
      if (n < 0)
        throw TConnectionFailure(SendFailed);
      FRoom.Full();
    }
  }
  bool ZeroCopy() const override { return false; }

private:
  TBaseSocket& FData;
  TLocalFile& FFile;
  char* FBuffer;
  std::size_t FSize;
  std::size_t FPos = 0;
  std::size_t FEnd = 0;
  TSendRoom FRoom;
};

// Socket to pipe to file: the data never enters this process.
class TSpliceReceive : public TDataPump {
public:
  TSpliceReceive(TBaseSocket& data, TLocalFile& file, char* buffer, std::size_t size, int waitMs)
      : FSocket(data.Handle()), FFile(file), FBuffer(buffer), FSize(size), FWaitMs(waitMs),
        FCopy(data, file, buffer, size, waitMs) {
    if (::pipe2(FPipe, O_CLOEXEC) != 0) {
      FPipe[0] = FPipe[1] = -1;
      FRefused = true;
      return;
    }
    ::fcntl(FPipe[1], F_SETPIPE_SZ, static_cast<int>(KernelChunk)); // a smaller pipe also works
  }
  ~TSpliceReceive() override {
    for (int fd : FPipe)
      if (fd >= 0)
        ::close(fd);
  }
  TSpliceReceive(const TSpliceReceive&) = delete;
  TSpliceReceive& operator=(const TSpliceReceive&) = delete;

  TStep Step(std::size_t& moved) override {
    if (FRefused)
      return FCopy.Step(moved);
    for (;;) {
      ssize_t n = ::splice(FSocket, nullptr, FPipe[1], nullptr, KernelChunk,
                           SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
      if (n > 0) {
        ToFile(static_cast<std::size_t>(n));
        moved = static_cast<std::size_t>(n);
        return TStep::Moved;
      }
      if (n == 0)
        return TStep::Ended;
      if (errno == EINTR)
        continue;
      if (errno == EAGAIN) {
        if (!Ready(FSocket, POLLIN, FWaitMs))
          return TStep::Waiting;
        continue;
      }
      if (Refused(errno)) {
        FRefused = true;
        return FCopy.Step(moved);
      }
      return TStep::Broken;
    }
  }
  bool ZeroCopy() const override { return !FRefused; }

private:
  // Empties the pipe into the file.
  void ToFile(std::size_t size) {
    while (size > 0) {
      ssize_t n = ::splice(FPipe[0], nullptr, FFile.Fd(), nullptr, size, SPLICE_F_MOVE);
      if (n > 0) {
        size -= static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR)
        continue;
      if (n < 0 && Refused(errno)) {
        FRefused = true;
        return CopyOut(size);
      }
      throw Exception(TLocalFile::ErrorMessage(n < 0 ? errno : ENOSPC));
    }
  }
  // The file will not take a splice: what waits in the pipe goes through the buffer.
  void CopyOut(std::size_t size) {
    while (size > 0) {
      ssize_t n = ::read(FPipe[0], FBuffer, std::min(size, FSize));
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        throw Exception(TLocalFile::ErrorMessage(n < 0 ? errno : EIO));
      FFile.Write(FBuffer, static_cast<std::size_t>(n));
      size -= static_cast<std::size_t>(n);
    }
  }

  int FSocket;
  TLocalFile& FFile;
  char* FBuffer;
  std::size_t FSize;
  int FWaitMs;
  TCopyReceive FCopy;
  int FPipe[2];
  bool FRefused = false;
};

// sendfile takes no MSG_NOSIGNAL: on a connection that can no longer send
// (a reset whose error an earlier partial send took) the kernel raises
// SIGPIPE, which ends the program. While the pump lives the signal is held
// back on this thread, and one raised meanwhile is taken away unhandled, so
// the failure is an ordinary EPIPE.
class TSigPipeHold {
public:
  TSigPipeHold() {
    sigemptyset(&FPipe);
    sigaddset(&FPipe, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    FWasPending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &FPipe, &FBefore);
  }
  ~TSigPipeHold() {
    sigset_t pending;
    sigpending(&pending);
    if (!FWasPending && sigismember(&pending, SIGPIPE) == 1) {
      const timespec now{};
      sigtimedwait(&FPipe, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &FBefore, nullptr);
  }
  TSigPipeHold(const TSigPipeHold&) = delete;
  TSigPipeHold& operator=(const TSigPipeHold&) = delete;

private:
  sigset_t FPipe;
  sigset_t FBefore;
  bool FWasPending = false;
};

// File to socket by sendfile, from the file's own position, so the copy can
// take over at any point.
class TSendfileSend : public TDataPump {
public:
  TSendfileSend(TBaseSocket& data, TLocalFile& file, char* buffer, std::size_t size, int waitMs)
      : FData(data), FSocket(data.Handle()), FFile(file), FCopy(data, file, buffer, size, waitMs),
        FRoom(waitMs) {
    // A kernel without the option sends as before.
    ::setsockopt(FSocket, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &UnsentLimit, sizeof UnsentLimit);
  }

  TStep Step(std::size_t& moved) override {
    if (FRefused)
      return FCopy.Step(moved);
    for (;;) {
      if (!FRoom.Wait(FData))
        return TStep::Waiting;
      ssize_t n = ::sendfile(FSocket, FFile.Fd(), nullptr, KernelChunk);
      if (n > 0) {
        moved = static_cast<std::size_t>(n);
        return TStep::Moved;
      }
      if (n == 0)
        return TStep::Ended;
      if (errno == EINTR)
        continue;
      if (errno == EAGAIN) {
        FRoom.Full();
        continue;
      }
      if (Refused(errno)) {
        FRefused = true;
        return FCopy.Step(moved);
      }
      // A read failure of the file is the file's error; anything else is the connection's.
      if (errno == EIO)
        throw Exception(TLocalFile::ErrorMessage(errno));
      throw TConnectionFailure(SendFailed);
    }
  }
  bool ZeroCopy() const override { return !FRefused; }

private:
  TBaseSocket& FData;
  int FSocket;
  TLocalFile& FFile;
  TCopySend FCopy;
  TSendRoom FRoom;
  TSigPipeHold FSigPipe;
  bool FRefused = false;
};

} // namespace

std::unique_ptr<TDataPump> TDataPump::Receiving(TBaseSocket& data, TLocalFile& file, char* buffer,
                                                std::size_t size, bool zeroCopy, int waitMs) {
  if (zeroCopy)
    return std::make_unique<TSpliceReceive>(data, file, buffer, size, waitMs);
  return std::make_unique<TCopyReceive>(data, file, buffer, size, waitMs);
}

std::unique_ptr<TDataPump> TDataPump::Sending(TBaseSocket& data, TLocalFile& file, char* buffer,
                                              std::size_t size, bool zeroCopy, int waitMs) {
  if (zeroCopy)
    return std::make_unique<TSendfileSend>(data, file, buffer, size, waitMs);
  return std::make_unique<TCopySend>(data, file, buffer, size, waitMs);
}
