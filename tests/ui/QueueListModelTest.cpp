// The queue views' model on its own: snapshots merged so that rows keep
// their selection, and the texts and bars of the cells.
#include "ui/QueueListModel.h"
#include "ui/QueueTexts.h"

#include <QItemSelectionModel>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// An empty name becomes one made from the id, so Job(3) is "file3.txt" and a row can be told by
// its text. The size of 2048 is what the size column shows as "2 kb".
TJobView Job(TJobId id, TJobState state = TJobState::Waiting, const std::string& name = "") {
  TJobView job;
  job.Id = id;
  job.State = state;
  job.Item.RemoteName = name.empty() ? "file" + std::to_string(id) + ".txt" : name;
  job.Item.Size = 2048;
  return job;
}

std::vector<TJobView> Jobs(std::initializer_list<TJobId> ids) {
  std::vector<TJobView> jobs;
  for (TJobId id : ids)
    jobs.push_back(Job(id));
  return jobs;
}

std::vector<TJobId> Ids(const TQueueListModel& model) {
  std::vector<TJobId> ids;
  for (const TJobView& job : model.Rows())
    ids.push_back(job.Id);
  return ids;
}

// Sorted by id, because a selection does not promise its rows in list order; the expected lists
// must therefore be in ascending order. Rows are looked up in the model as it is now, so an index
// left pointing at the wrong row would show as a wrong id.
std::vector<TJobId> SelectedIds(const TQueueListModel& model,
                                const QItemSelectionModel& selection) {
  std::vector<TJobId> ids;
  for (const QModelIndex& index : selection.selectedRows())
    ids.push_back(model.Job(index.row())->Id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Jobs leave from anywhere and new ones come at the end or between: the
// rows that stay keep their selection and the current row, and only the
// rows that changed are removed or inserted.
TEST(QueueListModelTest, SnapshotsKeepTheSelectionOfTheRowsThatStay) {
  struct Case {
    const char* Name;
    std::vector<TJobId> Before, After;
    std::vector<TJobId> Selected, StillSelected;
    int Removed, Inserted; // signals, one per run of rows
  };
  // Neighbouring rows count as one run. In "three runs end" the jobs 1, 3 and 5 have staying rows
  // between them, hence three removals. In "ends and arrivals" 1 goes, then 6 comes between 2 and
  // 3 and 7 after them: one removal and two insertions.
  const Case cases[] = {
      {"first job ends", {1, 2, 3, 4}, {2, 3, 4}, {3}, {3}, 1, 0},
      {"three runs end", {1, 2, 3, 4, 5}, {2, 4}, {2, 4}, {2, 4}, 3, 0},
      {"a batch arrives", {1, 2}, {1, 2, 3, 4, 5}, {1}, {1}, 0, 1},
      {"ends and arrivals", {1, 2, 3}, {2, 6, 3, 7}, {2, 3}, {2, 3}, 1, 2},
      {"the selected one ends", {1, 2, 3}, {1, 3}, {2}, {}, 1, 0},
      {"everything ends", {1, 2}, {}, {1}, {}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TQueueListModel model;
    std::vector<TJobView> before;
    for (TJobId id : c.Before)
      before.push_back(Job(id));
    model.SetRows(before);
    // The selection model follows the rows through the model's signals, as a view's does, so a
    // merge that announced the wrong rows would shift the selection.
    QItemSelectionModel selection(&model);
    for (TJobId id : c.Selected) {
      // The place of an id in Before is its row, since SetRows keeps the order it is given. Each
      // selected id has to occur in Before, or the index would lie past the last row.
      const auto at = std::find(c.Before.begin(), c.Before.end(), id) - c.Before.begin();
      selection.select(model.index(static_cast<int>(at), 0),
                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // The spies start after the first SetRows, so the insertions that filled the model are not
    // counted.
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    std::vector<TJobView> after;
    for (TJobId id : c.After)
      after.push_back(Job(id));
    model.SetRows(after);
    EXPECT_EQ(Ids(model), c.After);
    EXPECT_EQ(SelectedIds(model, selection), c.StillSelected);
    EXPECT_EQ(removed.count(), c.Removed);
    EXPECT_EQ(inserted.count(), c.Inserted);
    // A reset would give the right rows too, but it would drop the selection and the current row
    // of a view.
    EXPECT_EQ(reset.count(), 0);
  }
}

TEST(QueueListModelTest, ARowThatChangesPlaceStartsTheRowsOver) {
  TQueueListModel model;
  model.SetRows(Jobs({1, 2, 3}));
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  // The same three jobs stay, but 3 now stands before 1 and 2. Such a change of order is answered
  // with one reset in place of removals and insertions.
  model.SetRows(Jobs({3, 1, 2}));
  EXPECT_EQ(Ids(model), (std::vector<TJobId>{3, 1, 2}));
  EXPECT_EQ(reset.count(), 1);
}

TEST(QueueListModelTest, ARowThatStaysShowsItsNewState) {
  TQueueListModel model;
  model.SetRows({Job(1), Job(2)});
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  TJobView running = Job(1, TJobState::Running);
  running.BytesDone = 1024;
  running.BytesTotal = 2048;
  model.SetRows({running, Job(2)});
  // At least one signal is enough here; the exact rows that are announced are checked in the test
  // of Update below.
  EXPECT_GE(changed.count(), 1);
  EXPECT_EQ(model.index(0, TQueueListModel::ColProgress).data(TQueueListModel::ProgressRole), 50);
  EXPECT_EQ(model.index(0, TQueueListModel::ColStatus).data().toString(), "Downloading");
}

// Only the rows that changed come with a view: the others keep theirs, and
// a job new to the list without one leaves the model alone.
TEST(QueueListModelTest, AnUpdateTakesOnlyTheChangedRows) {
  TQueueListModel model;
  model.SetRows({Job(1), Job(2), Job(3)});
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  // Update takes the ids of the whole list in their new order, and views just for the jobs that
  // changed or are new. Job 3 is named without a view, so its row has to keep the one from
  // SetRows.
  TJobView running = Job(2, TJobState::Running);
  running.BytesDone = 1024;
  running.BytesTotal = 2048;
  // The first job has ended, the second runs, a fourth arrives.
  ASSERT_TRUE(model.Update({2, 3, 4}, {running, Job(4, TJobState::Waiting, "new.txt")}));
  EXPECT_EQ(Ids(model), (std::vector<TJobId>{2, 3, 4}));
  EXPECT_EQ(model.index(0, TQueueListModel::ColProgress).data(TQueueListModel::ProgressRole), 50);
  EXPECT_EQ(model.index(1, TQueueListModel::ColName).data().toString(), "file3.txt");
  EXPECT_EQ(model.index(2, TQueueListModel::ColName).data().toString(), "new.txt");
  // Asserted, because the lines below read the first signal. Job 2 stood in row 1 and moves up to
  // row 0 when job 1 leaves; the signal must carry the row after that removal, as both its first
  // and its last row.
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].toModelIndex().row(), 0);
  EXPECT_EQ(changed[0][1].toModelIndex().row(), 0) << "only the changed row repaints";

  // Job 5 is neither in the list nor given a view, so there is nothing to show for it: Update
  // returns false and the rows stay as they were.
  EXPECT_FALSE(model.Update({2, 3, 4, 5}, {}));
  EXPECT_EQ(Ids(model), (std::vector<TJobId>{2, 3, 4}));
  // A move keeps the rows' own views.
  ASSERT_TRUE(model.Update({4, 2, 3}, {}));
  // The spy has been counting since before the first Update, so a total of one means that the
  // merge and the refused update did without a reset.
  EXPECT_EQ(reset.count(), 1);
  EXPECT_EQ(Ids(model), (std::vector<TJobId>{4, 2, 3}));
  EXPECT_EQ(model.index(0, TQueueListModel::ColName).data().toString(), "new.txt");
  EXPECT_EQ(model.index(1, TQueueListModel::ColProgress).data(TQueueListModel::ProgressRole), 50);
}

TEST(QueueListModelTest, CellsOfEachState) {
  struct Case {
    const char* Name;
    TJobView Job;
    QString Status, Speed;
    int Progress;
  };
  // Size stays at the 2048 that Job sets, whatever the total is, so the size column reads "2 kb"
  // in all cases while the progress is worked out from done and total.
  auto with = [](TJobState state, uint64_t done, uint64_t total, double rate, std::string status) {
    TJobView job = Job(1, state, "a.bin");
    job.BytesDone = done;
    job.BytesTotal = total;
    job.Rate = rate;
    job.Status = std::move(status);
    return job;
  };
  TJobView verified =
      with(TJobState::Done, 100, 100, 5000, "Downloaded 'a.bin' (100 bytes in 0.1 s)");
  // The status text of this job is set as well, yet the cell must show the verification in its
  // place.
  verified.VerifiedBy = "SHA-256";
  // The speed counts whole units of 1024 bytes, rounded down: 3280 * 1024 + 500 gives 3280, and 10
  // gives 0. A running job with a total of 0 has a busy bar, and 250 of 100 bytes stops at 100. A
  // finished job shows no speed although its rate is set, and a failure shows its message up to
  // the first line break.
  const Case cases[] = {
      {"waiting", with(TJobState::Waiting, 0, 100, 0, ""), "Waiting", "", TQueueListModel::NoBar},
      {"waiting to retry", with(TJobState::Waiting, 0, 100, 0, "Retrying in 5 s, try 2 of 3"),
       "Retrying in 5 s, try 2 of 3", "", TQueueListModel::NoBar},
      {"running", with(TJobState::Running, 25, 100, 3280 * 1024.0 + 500, ""), "Downloading",
       "3280/kbs", 25},
      {"running, size unknown", with(TJobState::Running, 25, 0, 0, ""), "Downloading", "",
       TQueueListModel::BusyBar},
      {"more than listed", with(TJobState::Running, 250, 100, 10, ""), "Downloading", "0/kbs", 100},
      {"done", with(TJobState::Done, 100, 100, 5000, ""), "Done", "", 100},
      {"done and verified", verified, "Verified (SHA-256)", "", 100},
      {"failed", with(TJobState::Failed, 10, 100, 0, "No such file or directory.\rsecond line"),
       "Failed: No such file or directory.", "", TQueueListModel::NoBar},
      {"stopped", with(TJobState::Stopped, 10, 100, 0, ""), "Stopped", "", TQueueListModel::NoBar},
      {"skipped", with(TJobState::Skipped, 0, 100, 0, "Skipped 'a.bin': the file exists already"),
       "Skipped 'a.bin': the file exists already", "", TQueueListModel::NoBar},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(TQueueListModel::CellText(c.Job, TQueueListModel::ColName), "a.bin");
    EXPECT_EQ(TQueueListModel::CellText(c.Job, TQueueListModel::ColSize), "2 kb");
    EXPECT_EQ(TQueueListModel::CellText(c.Job, TQueueListModel::ColStatus), c.Status);
    EXPECT_EQ(TQueueListModel::CellText(c.Job, TQueueListModel::ColSpeed), c.Speed);
    EXPECT_EQ(TQueueListModel::ProgressValue(c.Job), c.Progress);
  }
}

TEST(QueueListModelTest, AFolderJobsRowShowsItsEndAndWhatItLeftOut) {
  TJobView job = Job(1, TJobState::Done, "tree");
  job.Item.Kind = TTransferKind::FolderDownload;
  job.Item.Size = 0;
  job.Status = "Listed 'tree': 2 files in 3 folders, 1 left out";
  job.LeftOut = {"tree/up -> ..: a link, not followed"};
  // A folder is told from a file by the slash after its name, and its size cell stays empty and
  // does not read as zero.
  EXPECT_EQ(TQueueListModel::CellText(job, TQueueListModel::ColName), "tree/");
  EXPECT_EQ(TQueueListModel::CellText(job, TQueueListModel::ColSize), "");
  EXPECT_EQ(TQueueListModel::CellText(job, TQueueListModel::ColStatus),
            "Listed 'tree': 2 files in 3 folders, 1 left out");
  TQueueListModel model;
  model.Update({1}, {job});
  EXPECT_EQ(model.index(0, TQueueListModel::ColStatus).data(Qt::ToolTipRole).toString(),
            "Listed 'tree': 2 files in 3 folders, 1 left out\nLeft out:\n"
            "tree/up -> ..: a link, not followed");

  std::vector<std::string> many;
  many.reserve(25);
  for (int i = 0; i < 25; ++i)
    many.push_back("tree/l" + std::to_string(i) + ": a link, not followed");
  const QStringList lines = LeftOutText(many).split('\n');
  ASSERT_EQ(lines.size(), 22);
  EXPECT_EQ(lines.front(), "Left out:");
  EXPECT_EQ(lines[20], "tree/l19: a link, not followed");
  EXPECT_EQ(lines.back(), "... and 5 more (the message log names them all)");
  // Nothing left out gives no heading either, so the text can be added to a message without a
  // check.
  EXPECT_EQ(LeftOutText({}), "");
}

TEST(QueueListModelTest, StatusBarAndClosingTexts) {
  // The speed appears when at least one job runs, even if it is zero, and is left off when all are
  // waiting. RateText alone gives nothing for a rate of 0, but "0/kbs" for 1023 bytes, which is
  // less than one whole unit.
  EXPECT_EQ(QueueSummary(2, 15, 3280 * 1024.0), "2 running, 15 waiting, 3280/kbs");
  EXPECT_EQ(QueueSummary(0, 4, 0), "0 running, 4 waiting");
  EXPECT_EQ(QueueSummary(1, 0, 0), "1 running, 0 waiting, 0/kbs");
  EXPECT_EQ(RateText(1023), "0/kbs");
  EXPECT_EQ(RateText(0), "");
  // The number decides between "is ... it" and "are ... them". The line breaks are carriage
  // returns here; the box in the main window shows them as line feeds.
  EXPECT_EQ(CloseQuestion(1), "1 transfer is running. Closing Quillfen Client stops it; it is "
                              "kept for the next start.\r\rAre you sure you want to exit?");
  EXPECT_EQ(CloseQuestion(3), "3 transfers are running. Closing Quillfen Client stops them; they "
                              "are kept for the next start.\r\rAre you sure you want to exit?");
  EXPECT_EQ(FailedBatchText(2, 15), "2 of 15 transfers failed; the Finished list shows why.");
}

} // namespace
