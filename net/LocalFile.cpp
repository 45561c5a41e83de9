/*
 * Wraps one POSIX file descriptor and turns failed opens, reads, writes and truncations into
 * exceptions worded from errno. Write repeats until the kernel has taken all bytes, while Read
 * returns whatever one successful call yields. Close, Remove or the destructor gives the
 * descriptor up, and -1 marks that there is nothing left to close.
 */
#include "net/LocalFile.h"

#include "platform/Exception.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

std::string TLocalFile::ErrorMessage(int error) {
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

TLocalFile::TLocalFile(std::string name, int flags) : FName(std::move(name)) {
  FFd = ::open(FName.c_str(), flags | O_CLOEXEC, 0666);
  if (FFd < 0)
    throw Exception(ErrorMessage(errno));
}

std::unique_ptr<TLocalFile> TLocalFile::OpenRegularForReading(const std::string& name) {
  auto file = std::make_unique<TLocalFile>(name, O_RDONLY | O_NONBLOCK);
  struct stat info {};
  // The check uses the open descriptor, not the path, so the file examined is the one later read.
  // A throw here closes it through the unique_ptr.
  if (::fstat(file->FFd, &info) != 0)
    throw Exception(ErrorMessage(errno));
  if (!S_ISREG(info.st_mode))
    throw Exception("Only regular files can be uploaded");
  ::fcntl(file->FFd, F_SETFL, ::fcntl(file->FFd, F_GETFL) & ~O_NONBLOCK);
  return file;
}

TLocalFile::~TLocalFile() {
  if (FFd >= 0)
    ::close(FFd);
}

void TLocalFile::Write(const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(FFd, data, size);
    if (n < 0 && errno == EINTR)
      continue;
    // A write that takes nothing sets no errno, so it is reported as a full disk; retrying could
    // loop forever.
    if (n <= 0)
      throw Exception(ErrorMessage(n < 0 ? errno : ENOSPC));
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

std::size_t TLocalFile::Read(char* data, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(FFd, data, size);
    if (n >= 0)
      return static_cast<std::size_t>(n);
    if (errno != EINTR)
      throw Exception(ErrorMessage(errno));
  }
}

void TLocalFile::Truncate(uint64_t size) {
  if (::ftruncate(FFd, static_cast<off_t>(size)) != 0)
    throw Exception(ErrorMessage(errno));
}

void TLocalFile::Close() {
  int fd = FFd;
  // Cleared before the close, so that after a failure the destructor does not close the same
  // number again.
  FFd = -1;
  if (fd >= 0 && ::close(fd) != 0)
    throw Exception(ErrorMessage(errno));
}

void TLocalFile::Remove() {
  if (FFd >= 0)
    ::close(FFd);
  FFd = -1;
  ::unlink(FName.c_str());
}
