// The file view's model on its own: order, merging of batches, the way up,
// and indexes that follow their records.
#include "ui/FileListModel.h"

#include <QDateTime>
#include <QPersistentModelIndex>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cstdlib>

#include <random>

namespace {

// Adapts CompareFileItems to the model's callback. Column 1 stands for the size and column 0 for
// the name; a negative result puts a before b.
struct Order {
  bool BySize = false;
  bool Ascending = true;
  int operator()(const TFileItem& a, const TFileItem& b) const {
    return CompareFileItems(a, b, BySize ? 1 : 0, Ascending);
  }
};

class FileListModelTest : public testing::Test {
protected:
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    // Item gives nullptr past the last row, which ends the loop.
    for (int row = 0; const TFileItem* item = model.Item(row); ++row)
      names.push_back(item->Name);
    return names;
  }

  Order order;
  // The model calls back into order through this, so a changed order is seen at once by the
  // comparison but moves no rows by itself. Call Resort after changing it, or change it just
  // before Clear, because new batches are merged into rows that are already in order.
  TFileListModel model{[this](const TFileItem& a, const TFileItem& b) { return order(a, b); }};
};

TEST_F(FileListModelTest, TheTimeShowsInTheLocalZone) {
  TFileItem item{TFileKind::File, "a.txt", 1};
  item.Modified = 1234567890;
  // The file comes first in the batch but lands in row 1, below the way up, which has no time to
  // show.
  model.AddSorted({item, {TFileKind::Directory, "..", 0}});
  EXPECT_EQ(model.index(0, 2).data().toString(), "");
  // The text read back in the local zone is the time, to the minute.
  QDateTime local = QDateTime::fromString(model.index(1, 2).data().toString(), "yyyy-MM-dd HH:mm");
  ASSERT_TRUE(local.isValid());
  // The cell drops the seconds: 1234567890 lies 30 seconds past a full minute, so the time read
  // back may be that much earlier.
  EXPECT_LE(std::abs(local.toSecsSinceEpoch() - 1234567890), 60);
}

TEST_F(FileListModelTest, ShowsNameSizeAndKindOfEachRecord) {
  model.AddSorted({{TFileKind::File, "b.txt", 3000}, {TFileKind::Directory, "pub", 512}});
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.columnCount(), 3);
  EXPECT_EQ(model.index(0, 0).data().toString(), "pub");
  EXPECT_EQ(model.index(1, 0).data().toString(), "b.txt");
  // 3000 / 1024 is 2.9, and the cell shows 2: the size is cut, not rounded.
  EXPECT_EQ(model.index(1, 1).data().toString(), "2 kb");
  // Below 1024 the bytes are shown as they are, followed by three blanks where larger sizes have "
  // kb".
  EXPECT_EQ(model.index(0, 1).data().toString(), "512   ");
  EXPECT_EQ(model.index(1, 1).data(Qt::TextAlignmentRole).toInt(),
            int(Qt::AlignRight | Qt::AlignVCenter));
  EXPECT_FALSE(model.index(0, 0).data(Qt::DecorationRole).isNull());
  EXPECT_TRUE(model.flags(model.index(0, 0)) & Qt::ItemIsDragEnabled);
  EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "Size");
  EXPECT_EQ(model.headerData(2, Qt::Horizontal, Qt::DisplayRole).toString(), "Modified");
  EXPECT_EQ(model.index(1, 2).data().toString(), ""); // no time listed
  EXPECT_EQ(model.Item(2), nullptr);
  EXPECT_EQ(model.Item(-1), nullptr);
}

// Each order, on batches in no order and on batches that come sorted by name
// with directories mixed in (as many servers list): the rows are exactly what
// one stable sort of everything in its order of arrival gives.
TEST_F(FileListModelTest, BatchesMergeIntoOneSortedListWithoutLosingRows) {
  for (bool bySize : {false, true})
    for (bool ascending : {true, false})
      for (bool byName : {false, true}) {
        order = Order{bySize, ascending};
        model.Clear();
        // The fixed seed gives the same entries on each run, so a failing row can be reproduced.
        std::mt19937 random(11);
        std::vector<TFileItem> all;
        for (int batch = 0; batch < 20; ++batch) {
          std::vector<TFileItem> entries;
          for (int i = 0; i < 50; ++i) {
            // Sorted names run from n1000 to n1999, all of four digits, so their text order is
            // their number order. The random ones come from only 400 names for 1,000 entries,
            // which forces duplicates, in mixed case and often with different sizes.
            std::string name =
                byName ? "n" + std::to_string(1000 + batch * 50 + i)
                       : std::string(1, "aBcD"[random() % 4]) + std::to_string(random() % 100);
            entries.push_back(
                {random() % 4 == 0 ? TFileKind::Directory : TFileKind::File, name, random() % 10});
          }
          all.insert(all.end(), entries.begin(), entries.end());
          model.AddSorted(entries);
        }
        // The stable sort keeps entries that compare equal in their order of arrival, so the model
        // has to put a later batch's equals after those it already holds.
        std::stable_sort(all.begin(), all.end(),
                         [&](const TFileItem& a, const TFileItem& b) { return order(a, b) < 0; });
        ASSERT_EQ(model.rowCount(), static_cast<int>(all.size()));
        for (int row = 0; row < model.rowCount(); ++row) {
          const TFileItem& shown = *model.Item(row);
          ASSERT_TRUE(shown.Name == all[row].Name && shown.Size == all[row].Size &&
                      shown.Kind == all[row].Kind)
              << "row " << row << " by " << (bySize ? "size" : "name")
              << (ascending ? " ascending" : " descending") << (byName ? ", sorted input" : "");
        }
      }
}

TEST_F(FileListModelTest, IndexesFollowTheirRecordsThroughMergesAndSorts) {
  model.AddSorted({{TFileKind::File, "m.txt", 5}, {TFileKind::File, "z.txt", 1}});
  // A persistent index is kept up to date by the model when rows move; if the model failed to
  // report a move, this one would go on pointing at row 1.
  QPersistentModelIndex zed(model.index(1, 0));
  model.AddSorted({{TFileKind::File, "a.txt", 9}, {TFileKind::Directory, "dir", 0}});
  EXPECT_EQ(Names(), (std::vector<std::string>{"dir", "a.txt", "m.txt", "z.txt"}));
  EXPECT_EQ(zed.row(), 3);
  order.BySize = true;
  model.Resort();
  // By size the files run 1, 5, 9, with the directory still ahead of them.
  EXPECT_EQ(Names(), (std::vector<std::string>{"dir", "z.txt", "m.txt", "a.txt"}));
  EXPECT_EQ(zed.row(), 1);
  order.Ascending = false;
  model.Resort();
  // Descending turns the whole list round, directories included, so dir goes last.
  EXPECT_EQ(Names(), (std::vector<std::string>{"a.txt", "m.txt", "z.txt", "dir"}));
  EXPECT_EQ(zed.row(), 2);
}

TEST_F(FileListModelTest, TheWayUpIsAddedOnceAndStaysFirst) {
  model.AddSorted({{TFileKind::File, "a.txt", 1}, {TFileKind::Directory, "sub", 0}});
  model.EnsureWayUp();
  model.EnsureWayUp();
  EXPECT_EQ(Names(), (std::vector<std::string>{"..", "sub", "a.txt"}));
  order.Ascending = false;
  model.Resort();
  // The way up is exempt from the direction: sub drops to the end while ".." stays in row 0.
  EXPECT_EQ(Names(), (std::vector<std::string>{"..", "a.txt", "sub"}));

  model.Clear();
  EXPECT_EQ(model.rowCount(), 0);
  // Here the listing itself brings a "..", with a size of 4096 that tells it from one added by
  // EnsureWayUp.
  model.AddSorted({{TFileKind::File, "a.txt", 1}, {TFileKind::Directory, "..", 4096}});
  model.EnsureWayUp();
  EXPECT_EQ(Names(), (std::vector<std::string>{"..", "a.txt"})) << "a listed one is kept";
  EXPECT_EQ(model.Item(0)->Size, 4096u);
  EXPECT_EQ(model.index(0, 1).data().toString(), "") << "no size shown for the way up";
  EXPECT_EQ(model.index(1, 1).data().toString(), "1   ");
  EXPECT_EQ(model.FindRow("a.txt"), 1);
  EXPECT_EQ(model.FindRow("b.txt"), -1);
}

TEST_F(FileListModelTest, AnInOrderBatchIsAnAppendAnOutOfOrderOneALayoutChange) {
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy relaid(&model, &QAbstractItemModel::layoutChanged);
  // A batch into the empty model counts as an append too, so this and the next one make two
  // insertions.
  model.AddSorted({{TFileKind::File, "a", 1}, {TFileKind::File, "b", 1}});
  model.AddSorted({{TFileKind::File, "c", 1}});
  EXPECT_EQ(inserted.count(), 2);
  EXPECT_EQ(relaid.count(), 0);
  // Without case, B2 falls between b and c, so rows already shown have to move. By byte value it
  // would come before a.
  model.AddSorted({{TFileKind::File, "B2", 1}});
  EXPECT_EQ(relaid.count(), 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b", "B2", "c"}));
}

} // namespace
