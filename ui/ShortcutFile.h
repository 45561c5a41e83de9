#pragma once

#include "net/TextTokens.h"

#include <string>

// What a shortcut file holds: a server by its name on a tracker, its address
// when the shortcut was made, and that tracker. Absent keys read as empty.
struct TShortcutFile {
  std::string Name;
  std::string Address;
  std::string TrackerAddress;
};

TShortcutFile ReadShortcutFile(const std::string& fileName);
// Key by key, so an existing file keeps its other sections and keys.
void WriteShortcutFile(const std::string& fileName, const TShortcutFile& shortcut);

// An address of a shortcut or a tracker row: the host before the first ":"
// (or in brackets), the port from all that follows it.
THostPort ShortcutHostPort(const std::string& address, int defaultPort);
