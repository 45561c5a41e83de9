#pragma once

#include <string>

// Compares two texts with the letters a to z equal to A to Z and every other
// character by its code; a prefix sorts first. Negative, zero or positive.
inline int CompareText(const std::string& a, const std::string& b) {
  auto fold = [](unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; };
  std::size_t n = a.size() < b.size() ? a.size() : b.size();
  // Equal bytes are equal letters: the common start needs no folding.
  std::size_t i = 0;
  while (i < n && a[i] == b[i])
    ++i;
  for (; i < n; ++i) {
    int d = fold(static_cast<unsigned char>(a[i])) - fold(static_cast<unsigned char>(b[i]));
    if (d != 0)
      return d;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}
