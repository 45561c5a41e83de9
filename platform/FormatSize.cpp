/*
 * Turns a byte count into text, dropping the fraction of a kilobyte: 2047 gives "1 kb", and "mb"
 * starts at 1049600 bytes.
 */
#include "platform/FormatSize.h"

#include <cstdio>

std::string FormatSize(uint64_t n) {
  char text[64];
  uint64_t k = n / 1024;
  if (n <= 1024)
    std::snprintf(text, sizeof text, "%llu   ", static_cast<unsigned long long>(n));
  else if (k <= 1024)
    std::snprintf(text, sizeof text, "%llu kb", static_cast<unsigned long long>(k));
  else
    std::snprintf(text, sizeof text, "%2.1f mb", static_cast<double>(k) / 1024.0);
  return text;
}
