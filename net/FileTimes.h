#pragma once

#include <cstdint>
#include <string>

// Gives a local file the time it was last changed on the server, in seconds
// since 1970 (UTC); raises the system's message when it cannot.
void SetLocalModTime(const std::string& path, int64_t seconds);
// When a local file was last changed, in seconds since 1970 (UTC); raises
// the system's message when it cannot be read.
int64_t LocalModTime(const std::string& path);
