#pragma once

#include "net/FileItem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Reads one line of a server's directory listing into `item`. Unix long
// format ("drwxr-xr-x 2 ftp ftp 512 Jan 5 12:00 pub") and the DOS/IIS format
// ("12-31-20  10:00PM  <DIR>  pub", "12-31-20  10:00PM  1234 a.txt") are
// understood. False for lines that name no entry ("total 8", ".").
bool ParseListingLine(const std::string& line, TFileItem& item);

// The date of a Unix listing line ("Jan", "5", "12:00" or "1999") in
// seconds since 1970, the server's clock taken as UTC; a time of day is of
// the twelve months up to `now`. None when the fields are no date.
std::optional<int64_t> UnixListingTime(std::string_view month, std::string_view day,
                                       std::string_view clock, int64_t now);

// The date and time of a DOS/IIS listing line ("01-15-24", "03:04PM"; or
// "01-15-2024", "15:04") in seconds since 1970, the server's clock taken as
// UTC. Two-digit years 69 to 99 are of the 1900s, 00 to 68 of the 2000s.
// None when the fields are no date.
std::optional<int64_t> DosListingTime(std::string_view date, std::string_view clock);

// A listed name made safe as the name of a local file inside one folder: it
// never holds a path separator and is never "." or "..".
std::string SafeLocalName(const std::string& listedName);
