#pragma once

#include <cstdint>
#include <string>

// One entry of a server directory listing, as the file list keeps it per row.
struct TFileItem {
  char Kind = 'F'; // 'D' for a directory, 'F' for anything else
  std::string Name;
  uint64_t Size = 0;
};
