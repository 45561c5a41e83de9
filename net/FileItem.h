#pragma once

#include <cstdint>
#include <string>

enum class TFileKind : char { Directory = 'D', File = 'F' };

// One entry of a server directory listing, as the file list keeps it per row.
struct TFileItem {
  TFileKind Kind = TFileKind::File; // File for anything that is no directory
  std::string Name;
  uint64_t Size = 0;
};
