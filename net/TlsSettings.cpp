/*
 * Converts the encryption setting to and from its text. Each name EncryptionName gives is read
 * back by ParseEncryption as the same value, with Auto as the fallback both ways.
 */
#include "net/TlsSettings.h"

#include "platform/CompareText.h"

TEncryption ParseEncryption(const std::string& text) {
  if (CompareText(text, "require") == 0)
    return TEncryption::Require;
  if (CompareText(text, "off") == 0)
    return TEncryption::Off;
  return TEncryption::Auto;
}

std::string EncryptionName(TEncryption encryption) {
  switch (encryption) {
  case TEncryption::Require:
    return "require";
  case TEncryption::Off:
    return "off";
  case TEncryption::Auto:
    break;
  }
  return "auto";
}
