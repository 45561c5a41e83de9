/*
 * Answers questions about paths and builds file names, partly by asking the file system and partly
 * by cutting text alone. The queries turn a failed stat into false or -1, so a missing file and
 * one that cannot be looked up give the same answer. ForceDirectories climbs to the nearest
 * existing parent through ExtractFileDir and creates folders on the way back. FreeFileName and
 * ShortenFileName share WholeCharacters, which keeps their cuts between UTF-8 characters.
 */
#include "platform/FileUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

bool StatPath(const std::string& path, struct stat& info) {
  return !path.empty() && stat(path.c_str(), &info) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return StatPath(path, info) && S_ISDIR(info.st_mode);
}

// At most `length` bytes of `text`, one less for each UTF-8 continuation
// byte the cut would split off from its character.
std::size_t WholeCharacters(const std::string& text, std::size_t length) {
  // Cutting "aé" (three bytes) at 2 would land on the second byte of é, so the result is 1.
  while (length > 0 && length < text.size() &&
         (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
    --length;
  return length;
}

} // namespace

bool FileExists(const std::string& path) {
  struct stat info {};
  return StatPath(path, info) && !S_ISDIR(info.st_mode);
}

bool IsRealFolder(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return StatPath(path, info) && S_ISREG(info.st_mode);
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
  // Without this, the parent of "a/b/" would come out as "a/b", the same folder again.
  while (folder.size() > 1 && folder.back() == '/')
    folder.pop_back();
  if (IsDirectory(folder))
    return true;
  std::string parent = ExtractFileDir(folder);
  // A relative name without a slash has an empty parent and is made in the current folder; the
  // comparison ends the climb at "/".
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
                         const std::function<bool(const std::string&)>& taken,
                         std::size_t maxNameBytes) {
  std::size_t slash = path.rfind('/');
  std::size_t dot = path.rfind('.');
  // A dot in a folder name does not count: "v1.2/readme" has no extension.
  bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  std::string extension = hasExtension ? path.substr(dot) : std::string();
  std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  std::string stem = path.substr(folder.size(), path.size() - folder.size() - extension.size());
  std::string candidate = path;
  for (int n = 2; taken(candidate); ++n) {
    std::string tail = "(";
    tail.append(std::to_string(n)).append(")").append(extension);
    // The number must not make the name longer than the disk takes.
    std::string fitted = stem;
    // With a limit of 10, the tail "(2).txt" of 7 bytes leaves 3 for the stem, so "abcdef.txt"
    // gives "abc(2).txt". A tail that alone reaches the limit leaves the stem uncut.
    if (stem.size() + tail.size() > maxNameBytes && tail.size() < maxNameBytes)
      fitted.resize(WholeCharacters(stem, maxNameBytes - tail.size()));
    candidate.assign(folder).append(fitted).append(tail);
  }
  return candidate;
}

std::size_t MaxNameLength(const std::string& folder) {
  const std::size_t fallback = 255;
  // The call returns -1 both on error and when there is no limit.
  long length = pathconf(folder.c_str(), _PC_NAME_MAX);
  return length > 0 ? static_cast<std::size_t>(length) : fallback;
}

std::string ShortenFileName(const std::string& name, std::size_t maxBytes) {
  if (name.size() <= maxBytes)
    return name;
  std::size_t dot = name.rfind('.');
  // An extension that would fill the limit by itself is not kept; the name is then cut at its end.
  if (dot != std::string::npos && dot > 0 && name.size() - dot < maxBytes) {
    const std::size_t extension = name.size() - dot;
    const std::size_t stem = WholeCharacters(name, maxBytes - extension);
    if (stem > 0)
      return name.substr(0, stem) + name.substr(dot);
  }
  return name.substr(0, WholeCharacters(name, maxBytes));
}

std::string SetAside(const std::string& path) {
  const std::string base = path + ".unreadable";
  std::string name = base;
  struct stat info {};
  // A dangling link also counts as taken here, while stat would report it as missing.
  for (int n = 2; ::lstat(name.c_str(), &info) == 0; ++n)
    name = base + "-" + std::to_string(n);
  return std::rename(path.c_str(), name.c_str()) == 0 ? name : std::string();
}
