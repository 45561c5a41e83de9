#pragma once

#include "net/FileItem.h"

#include <optional>
#include <string>

// Reads one line of a machine-readable listing (MLSD), facts and a name:
// "type=file;size=1024;modify=20200105120000; read me.txt". Links (the
// "OS.unix=symlink" and "OS.unix=slink" types) are marked as such; the
// modify fact gives Modified, the UNIX.mode fact Mode ("drwxr-xr-x"). False for the folder itself
// and its parent (the "cdir" and "pdir" types) and for a line that is not of facts.
bool ParseMlsdLine(const std::string& line, TFileItem& item);

// Whether the line has the form of facts and a name, whatever the facts say.
bool IsMlsdLine(const std::string& line);

// A time as the modify fact writes it, "YYYYMMDDHHMMSS" in UTC with an
// optional fraction: seconds since 1970; none when it is not one.
std::optional<int64_t> ParseFactTime(const std::string& text);

// The other way: "YYYYMMDDHHMMSS" in UTC, as MFMT takes it.
std::string FormatFactTime(int64_t seconds);

// A line of the listing as it came: by MLSD, or by LIST.
bool ParseListedLine(const std::string& line, bool byMlsd, TFileItem& item);
