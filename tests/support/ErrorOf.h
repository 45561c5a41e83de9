#pragma once

#include <exception>
#include <functional>
#include <string>

// The message of the error `action` raises, or "(no error)".
inline std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "(no error)";
}
