/*
 * Checks the order CompareFileItems gives to two listed items. One table pairs items with a sort
 * column, a direction and the expected sign, and a single loop runs every row.
 */
#include "net/FileItem.h"

#include <gtest/gtest.h>

TEST(FileItemTest, CompareFileItemsTable) {
  const TFileItem dir{TFileKind::Directory, "zdir", 512};
  const TFileItem small{TFileKind::File, "b.txt", 1};
  const TFileItem big{TFileKind::File, "A.txt", 9000};
  const TFileItem bigToo{TFileKind::File, "a.txt", 9000};
  TFileItem older{TFileKind::File, "z.txt", 1}, newer{TFileKind::File, "a.txt", 1}, timeless;
  // timeless keeps no time at all, which the table expects to sort before an item with one.
  older.Modified = 1000;
  newer.Modified = 2000;
  struct Case {
    TFileItem a, b;
    int column;
    bool ascending;
    int sign;
  } cases[] = {
      {dir, small, 0, true, -1},      {dir, small, 1, true, -1}, // directories first
      {dir, small, 0, false, 1},      {small, big, 0, true, 1},  // names without case
      {big, bigToo, 0, true, 0},      {small, big, 1, true, -1}, // sizes as numbers
      {small, big, 1, false, 1},      {big, bigToo, 1, true, 0},
      {small, big, 5, true, -1},                                   // any other column sorts by size
      {older, newer, 2, true, -1},    {older, newer, 2, false, 1}, // by time
      {timeless, older, 2, true, -1}, {timeless, timeless, 2, true, 0},
      {dir, older, 2, true, -1},
  };
  for (const Case& c : cases) {
    int result = CompareFileItems(c.a, c.b, c.column, c.ascending);
    // Only the sign counts, as a comparison may return any number: 7 becomes 1 - 0 = 1, -3 becomes
    // 0 - 1 = -1, and 0 stays 0.
    EXPECT_EQ((result > 0) - (result < 0), c.sign)
        << c.a.Name << " vs " << c.b.Name << " column " << c.column;
  }
}
