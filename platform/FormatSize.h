#pragma once

#include <cstdint>
#include <string>

// The Size column text of a byte count: "1024   ", "1 kb", "4.8 mb".
std::string FormatSize(uint64_t n);
