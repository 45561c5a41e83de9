#pragma once

#include <stdexcept>
#include <string>

// Every failure the program reports is one of these: a human-readable message
// and nothing else.
class Exception : public std::runtime_error {
public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// No reply came in time. Callers that treat a silent server apart from one
// that refused catch this type; others see the message like any other.
class TNotResponding : public Exception {
public:
  TNotResponding() : Exception("Server not responding") {}
};
