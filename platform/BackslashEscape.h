#pragma once

#include <string>

// Backslash, tab, line feed and carriage return written as "\\", "\t", "\n"
// and "\r", so a value stays on one line of a text file (desktop entries,
// the saved queue).
std::string BackslashEscaped(const std::string& text);
