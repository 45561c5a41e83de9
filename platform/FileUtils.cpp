#include "platform/FileUtils.h"

#include <sys/stat.h>

#include <cerrno>

namespace {

bool StatPath(const std::string& path, struct stat& info) {
  return !path.empty() && stat(path.c_str(), &info) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return StatPath(path, info) && S_ISDIR(info.st_mode);
}

} // namespace

bool FileExists(const std::string& path) {
  struct stat info {};
  return StatPath(path, info) && !S_ISDIR(info.st_mode);
}

int64_t GetFileSize64(const std::string& path) {
  struct stat info {};
  if (!StatPath(path, info) || S_ISDIR(info.st_mode))
    return -1;
  return static_cast<int64_t>(info.st_size);
}

bool ForceDirectories(const std::string& path) {
  if (path.empty())
    return false;
  std::string folder = path;
  while (folder.size() > 1 && folder.back() == '/')
    folder.pop_back();
  if (IsDirectory(folder))
    return true;
  std::string parent = ExtractFileDir(folder);
  if (!parent.empty() && parent != folder && !ForceDirectories(parent))
    return false;
  // Another process may have made it meanwhile.
  return mkdir(folder.c_str(), 0777) == 0 || (errno == EEXIST && IsDirectory(folder));
}

std::string ExtractFileName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtractFileDir(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string ExtractFileExt(const std::string& path) {
  std::string name = ExtractFileName(path);
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(dot);
}

std::string FreeFileName(const std::string& path,
                         const std::function<bool(const std::string&)>& taken) {
  std::size_t slash = path.rfind('/');
  std::size_t dot = path.rfind('.');
  bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  std::string extension = hasExtension ? path.substr(dot) : std::string();
  std::string stem = path.substr(0, path.size() - extension.size());
  std::string candidate = path;
  for (int n = 2; taken(candidate); ++n)
    candidate = stem + "(" + std::to_string(n) + ")" + extension;
  return candidate;
}
