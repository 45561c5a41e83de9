#pragma once

#include <stdexcept>
#include <string>

// Every failure the program reports is one of these: a human-readable message
// and nothing else.
class Exception : public std::runtime_error {
public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
};
