// One line of a machine-readable listing (MLSD), as the server sent it.
// Properties: a line that names no entry leaves the item as it was, and only
// a line of facts names one; an entry's name is the end of the line, never
// empty, "." or ".."; a modification time is one of the years the fact can write.
#include "FuzzCheck.h"

#include "net/MlsdParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string line = BytesOf(data, size);
  TFileItem item;
  item.Name = "untouched";
  item.Size = 7;
  if (!ParseMlsdLine(line, item)) {
    Require(item.Name == "untouched" && item.Size == 7 && !item.Modified && !item.Link,
            "a line that names no entry leaves the item as it was");
    return 0;
  }
  Require(IsMlsdLine(line), "only a line of facts names an entry");
  Require(!item.Name.empty() && item.Name != "." && item.Name != "..",
          "an entry has a name other than \".\" and \"..\"");
  Require(line.size() > item.Name.size() &&
              line.compare(line.size() - item.Name.size(), item.Name.size(), item.Name) == 0,
          "the name is the end of the line");
  // Years 0000 to 9999, month and day checked.
  Require(!item.Modified ||
              (*item.Modified >= -62167219200 && *item.Modified < 253402300800 + 86400),
          "a modification time lies in the years the fact can write");
  return 0;
}
