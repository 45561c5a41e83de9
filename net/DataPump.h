#pragma once

#include <cstddef>
#include <memory>

class TBaseSocket;
class TLocalFile;

// Moves one transfer's file data between its data connection and its local
// file, a piece per Step, in one of two ways: by the kernel alone (splice
// through a pipe for a download, sendfile for an upload), which only a plain
// TCP connection allows, or as a copy through a buffer. The kernel's way falls
// back to the copy by itself where the kernel refuses it.
class TDataPump {
public:
  enum class TStep {
    Moved,   // a piece moved; its size is in `moved`
    Waiting, // nothing could move within the wait
    Ended,   // the data has ended (download: the server closed the connection)
    Broken,  // the connection failed before the data ended (a reset)
  };

  virtual ~TDataPump() = default;
  // Raises the transfer's errors with their message texts.
  virtual TStep Step(std::size_t& moved) = 0;
  // Whether everything moved so far went by splice or sendfile.
  virtual bool ZeroCopy() const = 0;

  // `buffer` (`size` bytes) serves the copy and must outlive the pump; a step
  // waits at most `waitMs` for the connection.
  static std::unique_ptr<TDataPump> Receiving(TBaseSocket& data, TLocalFile& file, char* buffer,
                                              std::size_t size, bool zeroCopy, int waitMs);
  static std::unique_ptr<TDataPump> Sending(TBaseSocket& data, TLocalFile& file, char* buffer,
                                            std::size_t size, bool zeroCopy, int waitMs);
};
