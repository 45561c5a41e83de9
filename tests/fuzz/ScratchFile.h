#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

// One file in a folder of the process's own, in memory where the system
// offers it, for the targets whose parser reads a file.
class TScratchFile {
public:
  TScratchFile() {
    std::string folder = (access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp");
    folder += "/quillfen-fuzz-XXXXXX";
    if (!mkdtemp(folder.data()))
      std::abort();
    FFolder = folder;
    FPath = folder + "/file.ini";
  }
  ~TScratchFile() {
    std::remove(FPath.c_str());
    rmdir(FFolder.c_str());
  }
  TScratchFile(const TScratchFile&) = delete;
  TScratchFile& operator=(const TScratchFile&) = delete;

  const std::string& Path() const { return FPath; }

  void Write(const std::string& bytes) const {
    std::FILE* file = std::fopen(FPath.c_str(), "wb");
    if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
        std::fclose(file) != 0)
      std::abort();
  }

private:
  std::string FFolder;
  std::string FPath;
};
