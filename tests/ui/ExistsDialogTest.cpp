// The "File Exists" box: what it shows, what its buttons answer, and the
// bridge that opens it for a worker and lets the worker go at a stop.
#include "ui/ExistsDialog.h"
#include "QtHelpers.h"
#include "ui/QueueWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace {

const int64_t Noon = 1798891200; // 2027-01-02 12:00:00 UTC

// The dialog shows times in the local zone, so the expected text goes through the same conversion
// and the test holds in whatever zone it runs.
QString Local(int64_t seconds) {
  return QDateTime::fromSecsSinceEpoch(seconds).toString("yyyy-MM-dd HH:mm:ss");
}

// One byte of 2,048 is there already, so Resume has something to go on with. The missing time
// exercises the wording for an unknown one.
TExistsQuestion Download() {
  return {.Upload = false,
          .Name = "a.bin",
          .Target = "/home/me/Downloads/a.bin",
          .Source = {2048, Noon},
          .Existing = {1, std::nullopt}};
}

// Hidden boxes are passed over, so nullptr means that no box is open for the user, even if a
// dialog object still exists.
TExistsDialog* OpenExistsBox() {
  for (QWidget* widget : QApplication::topLevelWidgets())
    if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
      if (auto* exists = dynamic_cast<TExistsDialog*>(box))
        return exists;
  return nullptr;
}

TEST(ExistsDialog, ShowsBothFilesAndAnswersWithTheButtonAndTheCheckBox) {
  TExistsDialog download(Download());
  EXPECT_EQ(download.windowTitle(), "File Exists");
  // The text names the directory of Target without the file name, and groups the digits of the
  // size.
  EXPECT_EQ(download.text(), "'a.bin' exists already in /home/me/Downloads.\n\nOn the server: "
                             "2,048 bytes, changed " +
                                 Local(Noon) + "\nThe existing file: 1 byte, time not known");
  EXPECT_EQ(download.checkBox()->text(), "Apply to the rest of this batch");
  EXPECT_FALSE(download.checkBox()->isChecked());
  EXPECT_EQ(download.Reply().Answer, TExistsAnswer::Skip) << "nothing clicked yet";
  const std::pair<TExistsAnswer, QString> buttons[] = {
      {TExistsAnswer::Overwrite, "Overwrite"},
      {TExistsAnswer::OverwriteIfNewer, "Overwrite if newer"},
      {TExistsAnswer::Resume, "Resume"},
      {TExistsAnswer::Rename, "Rename"},
      {TExistsAnswer::Skip, "Skip"}};
  ASSERT_EQ(download.buttons().size(), 5);
  for (const auto& [answer, caption] : buttons) {
    ASSERT_NE(download.Button(answer), nullptr);
    EXPECT_EQ(download.Button(answer)->text(), caption);
  }
  EXPECT_TRUE(download.Button(TExistsAnswer::Resume)->isEnabled());

  // For an upload the two sides change places: Source is the local file and Existing the one on
  // the server. Equal sizes of 10 bytes are what disables Resume below.
  TExistsQuestion upload{.Upload = true,
                         .Name = "a.bin",
                         .Target = "a.bin",
                         .Source = {10, Noon},
                         .Existing = {10, Noon - 60}};
  TExistsDialog onServer(upload);
  EXPECT_EQ(onServer.text(), "'a.bin' exists already on the server.\n\nThe local file: 10 bytes, "
                             "changed " +
                                 Local(Noon) + "\nOn the server: 10 bytes, changed " +
                                 Local(Noon - 60));
  EXPECT_FALSE(onServer.Button(TExistsAnswer::Resume)->isEnabled())
      << "as long as the source: nothing to go on with";

  download.show();
  download.checkBox()->setChecked(true);
  download.Button(TExistsAnswer::Rename)->click();
  EXPECT_EQ(download.Reply().Answer, TExistsAnswer::Rename);
  EXPECT_TRUE(download.Reply().ApplyToBatch);
}

// A worker asks through the bridge and waits; the answer clicked comes back
// to it, a closed box is a skip, and a stop lets it go and closes the box.
TEST(ExistsDialog, TheBridgeAsksForAWorkerUntilAnsweredClosedOrStopped) {
  QWidget window;
  window.show();
  TQueueWindowBridge bridge(&window, [](const TQueueNotify&) {});
  enum class TEnd { Answer, Close, Stop };
  for (TEnd end : {TEnd::Answer, TEnd::Close, TEnd::Stop}) {
    SCOPED_TRACE(static_cast<int>(end));
    std::atomic<bool> stop{false};
    std::atomic<bool> returned{false};
    // Ask is the answer that none of the three endings gives, so a reply that is never filled in
    // fails the check in each round.
    TExistsReply reply{TExistsAnswer::Ask, false};
    // AskExists holds its caller until the question is settled, so it runs on a second thread
    // while this one stays free to open the box and click.
    std::thread worker([&] {
      reply = bridge.AskExists(Download(), stop);
      // Set after reply is written, so a true flag means that the answer has arrived.
      returned = true;
    });
    if (!WaitFor([] { return OpenExistsBox() != nullptr; }, 10000)) {
      // The stop has to come before the join: without a box nobody can answer, and the join would
      // wait for a worker that is still asking. Leaving without a join would end the process, as a
      // joinable std::thread may not be destroyed.
      stop = true;
      worker.join();
      FAIL() << "no box opened";
    }
    TExistsDialog* box = OpenExistsBox();
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_FALSE(returned);
    switch (end) {
    case TEnd::Answer:
      box->checkBox()->setChecked(true);
      box->Button(TExistsAnswer::Overwrite)->click();
      break;
    case TEnd::Close:
      box->close();
      break;
    case TEnd::Stop:
      stop = true;
      break;
    }
    // Both halves are needed: the worker must be let go and the box must be gone, or the next
    // round could find the old box.
    EXPECT_TRUE(WaitFor([&] { return returned && OpenExistsBox() == nullptr; }, 10000));
    worker.join();
    // Closing and stopping look alike to the worker: Skip, and for this file only.
    EXPECT_EQ(reply.Answer, end == TEnd::Answer ? TExistsAnswer::Overwrite : TExistsAnswer::Skip);
    EXPECT_EQ(reply.ApplyToBatch, end == TEnd::Answer);
  }
}

} // namespace
