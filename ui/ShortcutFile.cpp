/*
 * Reads and writes a shortcut as three text keys in one INI section, and splits its address into
 * host and port with the caller's default port.
 */
#include "ui/ShortcutFile.h"

#include "platform/IniFile.h"

namespace {

const char* const ShortcutSection = "Shortcut";

} // namespace

TShortcutFile ReadShortcutFile(const std::string& fileName) {
  const TIniFile file(fileName);
  // The order must follow the members of TShortcutFile, since the values are matched by position.
  return {file.ReadString(ShortcutSection, "Name", ""),
          file.ReadString(ShortcutSection, "Address", ""),
          file.ReadString(ShortcutSection, "TrackerAddress", "")};
}

void WriteShortcutFile(const std::string& fileName, const TShortcutFile& shortcut) {
  TIniFile file(fileName);
  file.WriteString(ShortcutSection, "Name", shortcut.Name);
  file.WriteString(ShortcutSection, "Address", shortcut.Address);
  file.WriteString(ShortcutSection, "TrackerAddress", shortcut.TrackerAddress);
}

THostPort ShortcutHostPort(const std::string& address, int defaultPort) {
  return ParseHostPort(address, defaultPort, TPortText::Rest);
}
