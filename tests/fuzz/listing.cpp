// One line of a directory listing, as the server sent it (Unix or DOS form).
// Properties: a line that names no entry leaves the item as it was; an
// entry's name is the end of the line, never empty or "."; ".." is a folder;
// the name made local is always one safe file name.
#include "FuzzCheck.h"

#include "net/ListingParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line = BytesOf(data, size);
  TFileItem item;
  item.Name = "untouched";
  item.Size = 7;
  if (!ParseListingLine(line, item)) {
    Require(item.Name == "untouched" && item.Size == 7 && item.Kind == TFileKind::File,
            "a line that names no entry leaves the item as it was");
    return 0;
  }
  Require(!item.Name.empty() && item.Name != ".", "an entry has a name other than \".\"");
  Require(line.size() >= item.Name.size() &&
              line.compare(line.size() - item.Name.size(), item.Name.size(), item.Name) == 0,
          "the name is the end of the line");
  Require(item.Name != ".." || item.Kind == TFileKind::Directory, "\"..\" is a folder");
  const std::string local = SafeLocalName(item.Name);
  Require(local.find('/') == std::string::npos && local.find('\0') == std::string::npos &&
              local != "." && local != ".." && !local.empty(),
          "the local name is one file name");
  return 0;
}
