#include "net/UnixMode.h"

#include <cstdio>

std::optional<unsigned> PermissionBits(const std::string& modeText) {
  if (modeText.size() != 10)
    return std::nullopt;
  // r w x per class; s and t stand for x with the special bit, S and T for it without.
  unsigned bits = 0;
  for (int i = 0; i < 9; ++i) {
    const char c = modeText[static_cast<std::size_t>(i) + 1];
    const char letter = "rwxrwxrwx"[i];
    bool set = false;
    if (i % 3 == 2)
      set = c == 'x' || c == 's' || c == 't';
    else
      set = c == letter;
    if (!set && c != '-' && !(i % 3 == 2 && (c == 'S' || c == 'T' || c == 'l')))
      return std::nullopt;
    if (set)
      bits |= 1u << (8 - i);
  }
  return bits;
}

std::string OctalText(unsigned bits) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%03o", bits & 0777u);
  return digits;
}

std::optional<unsigned> ParseOctal(const std::string& text) {
  if (text.empty() || text.size() > 3)
    return std::nullopt;
  unsigned bits = 0;
  for (char c : text) {
    if (c < '0' || c > '7')
      return std::nullopt;
    bits = bits * 8 + static_cast<unsigned>(c - '0');
  }
  return bits;
}
