#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Small file queries on '/'-separated paths.

// True for an existing entry that is not a folder.
bool FileExists(const std::string& path);
// True for an existing regular file (links followed): not a folder, FIFO,
// socket or device.
bool IsRegularFile(const std::string& path);
// True for a folder itself, not a link to one.
bool IsRealFolder(const std::string& path);
// The size in bytes of an existing file that is not a folder, -1 otherwise.
int64_t GetFileSize64(const std::string& path);
// Creates the folder and any missing parents; true when the folder exists afterwards.
bool ForceDirectories(const std::string& path);

// The longest file name in bytes that the file system of `folder` takes;
// 255 when it cannot tell.
std::size_t MaxNameLength(const std::string& folder);
// `name` cut to at most `maxBytes` bytes. The extension (from the last dot,
// not a leading one) stays and the part before it is shortened, never inside
// a UTF-8 character; when that leaves nothing before it, the end is cut.
std::string ShortenFileName(const std::string& name, std::size_t maxBytes);

// "dir/name.ext" -> "name.ext"
std::string ExtractFileName(const std::string& path);
// "dir/name.ext" -> "dir"; "/name" -> "/"; "name" -> ""
std::string ExtractFileDir(const std::string& path);
// "dir/name.ext" -> ".ext" (the dot included); "" when the name has no dot
std::string ExtractFileExt(const std::string& path);

// `path`, or the first of "name(2).ext", "name(3).ext", ... for which
// `taken` is false. The extension is the last dot of the name and what follows.
// A numbered name longer than `maxNameBytes` has "name" cut to fit.
std::string FreeFileName(const std::string& path,
                         const std::function<bool(const std::string&)>& taken,
                         std::size_t maxNameBytes = std::string::npos);

// Renames a file that cannot be read to "<path>.unreadable", or the first of
// "-2", "-3", ... after it that is free, so it is kept and never overwritten.
// The new name; empty, with errno set, when the rename failed.
std::string SetAside(const std::string& path);
