#include "net/FileTimes.h"

#include "net/LocalFile.h"
#include "platform/Exception.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

void SetLocalModTime(const std::string& path, int64_t seconds) {
  // The access time too: a file just written has no other worth keeping.
  const timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0)
    throw Exception(TLocalFile::ErrorMessage(errno));
}

int64_t LocalModTime(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    throw Exception(TLocalFile::ErrorMessage(errno));
  return static_cast<int64_t>(st.st_mtime);
}
