#pragma once

#include <cstdint>
#include <optional>
#include <string>

enum class TFileKind : char { Directory = 'D', File = 'F' };

// One entry of a server directory listing, as the file list keeps it per row.
struct TFileItem {
  TFileKind Kind = TFileKind::File; // File for anything that is no directory
  std::string Name;
  uint64_t Size = 0;
  // The listing shows a link (its Name may end in " -> target").
  bool Link = false;
  // The mode of a Unix listing ("drwxr-xr-x", "lrwxrwxrwx"), empty when the
  // listing gives none.
  std::string Mode = {};
  // When it was last changed, in seconds since 1970 (UTC); none when the
  // listing does not say.
  std::optional<int64_t> Modified{};
  // Modified is to the second, in UTC (MLSD facts); a LIST line's time is to
  // the minute or the day, in a zone the server does not name.
  bool ModifiedExact = false;
};

// The file list's column of times.
constexpr int ModifiedColumn = 2;

// The order of the file list: directories before everything else, then by
// name without regard to case (column 0), by time (ModifiedColumn, an
// unknown time first) or by size (any other column).
// Negative, zero or positive; `ascending` false reverses it.
int CompareFileItems(const TFileItem& a, const TFileItem& b, int column, bool ascending);
