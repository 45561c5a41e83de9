/*
 * Builds the escaped text in one pass, so the backslashes it adds are not themselves escaped
 * again.
 */
#include "platform/BackslashEscape.h"

std::string BackslashEscaped(const std::string& text) {
  std::string result;
  for (char c : text) {
    switch (c) {
    case '\\':
      result += "\\\\";
      break;
    case '\n':
      result += "\\n";
      break;
    case '\t':
      result += "\\t";
      break;
    case '\r':
      result += "\\r";
      break;
    default:
      result += c;
    }
  }
  return result;
}
