#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// The local side of a transfer: raw bytes, errors raised with their message
// ("File access denied", "Disk full", "File not found", or the system's text).
class TLocalFile {
public:
  // Opens `name` with the open(2) flags given; raises at once on failure.
  TLocalFile(std::string name, int flags);
  ~TLocalFile();
  TLocalFile(const TLocalFile&) = delete;
  TLocalFile& operator=(const TLocalFile&) = delete;

  // Opened without blocking (a FIFO would wait for a writer), then kept only
  // when it is a regular file ("Only regular files can be uploaded").
  static std::unique_ptr<TLocalFile> OpenRegularForReading(const std::string& name);

  int Fd() const { return FFd; }

  void Write(const char* data, std::size_t size);
  // 0 at the end of the file.
  std::size_t Read(char* data, std::size_t size);
  void Truncate(uint64_t size);
  void Close();
  // Best effort: the caller is already reporting the error that led here.
  void Remove();

  // The message for a failed file operation's errno.
  static std::string ErrorMessage(int error);

private:
  std::string FName;
  int FFd = -1;
};
