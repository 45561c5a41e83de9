#pragma once

#include <stdexcept>
#include <string>

// Every failure the program reports is one of these: a human-readable message
// and nothing else.
class Exception : public std::runtime_error {
public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// The connection failed: it was lost, reset, timed out or never made. Unlike
// a refusal, the same request may well succeed when tried again.
class TConnectionFailure : public Exception {
public:
  using Exception::Exception;
};

// No reply came in time. Callers that treat a silent server apart from one
// that refused catch this type; others see the message like any other.
class TNotResponding : public TConnectionFailure {
public:
  TNotResponding() : TConnectionFailure("Server not responding") {}
};
