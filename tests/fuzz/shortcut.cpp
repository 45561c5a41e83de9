// A shortcut file opened from disk, then its addresses split as the window
// splits them.
// Properties: reading never fails; the addresses give a port of 1..65535 or
// the error about brackets; a shortcut written with the values read (where
// they can be written) reads back the same.
#include "FuzzCheck.h"
#include "ScratchFile.h"

#include "platform/Exception.h"
#include "ui/ShortcutFile.h"

namespace {

void CheckAddress(const std::string& address, int defaultPort) {
  try {
    const THostPort parsed = ShortcutHostPort(address, defaultPort);
    Require(parsed.Port >= 1 && parsed.Port <= 65535, "a port within 1..65535");
  } catch (const Exception& error) {
    Require(std::string(error.what()).rfind("Invalid address \"", 0) == 0,
            "only the brackets are an error");
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TScratchFile scratch;
  scratch.Write(BytesOf(data, size));
  const TShortcutFile shortcut = ReadShortcutFile(scratch.Path());
  CheckAddress(shortcut.Address, 21);
  CheckAddress(shortcut.TrackerAddress, 6000);

  try {
    WriteShortcutFile(scratch.Path(), shortcut);
  } catch (const Exception&) {
    return 0; // the file holds a value no file can (a line break): never read so
  }
  const TShortcutFile back = ReadShortcutFile(scratch.Path());
  Require(back.Name == shortcut.Name && back.Address == shortcut.Address &&
              back.TrackerAddress == shortcut.TrackerAddress,
          "a shortcut written reads back the same");
  return 0;
}
