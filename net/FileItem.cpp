/*
 * Compares two rows of the file list for sorting by one chosen column.
 */
#include "net/FileItem.h"

#include "platform/CompareText.h"

int CompareFileItems(const TFileItem& a, const TFileItem& b, int column, bool ascending) {
  int result = 0;
  if (a.Kind != b.Kind)
    result = a.Kind == TFileKind::Directory ? -1 : 1;
  else if (column == 0)
    result = CompareText(a.Name, b.Name);
  else if (column == ModifiedColumn)
    result = a.Modified < b.Modified ? -1 : (b.Modified < a.Modified ? 1 : 0);
  else
    result = a.Size < b.Size ? -1 : (a.Size > b.Size ? 1 : 0);
  // The order of kinds is reversed too, so a descending list puts directories last.
  return ascending ? result : -result;
}
