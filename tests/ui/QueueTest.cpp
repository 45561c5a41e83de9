// The transfer queue in the main window, against a real local FTP server.
#include "ExternalServer.h"
#include "FakeFtpServer.h"
#include "FileRows.h"
#include "LoopbackPeer.h"
#include "QtHelpers.h"
#include "TempDir.h"
#include "doc/ApplicationTitle.h"

#include "net/FTPSocket.h"
#include "net/FileItem.h"
#include "platform/IniFile.h"
#include "queue/QueueItem.h"
#include "queue/TransferQueue.h"
#include "ui/ExistsDialog.h"
#include "ui/Main.h"
#include "ui/QueueListModel.h"

#include <QApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include <memory>
#include <optional>
#include <poll.h>
#include <sys/stat.h>

namespace {

// These must match the arguments that SetUpTestSuite starts the server with.
const QString User = "alice";
const QString Password = "secret";

// The worker's error box, looked for among the windows: modal to the main
// window, it is not the top modal widget while a dialog is open over it.
QMessageBox* WorkerErrorBox() {
  // The text has to begin with "Error ", so other message boxes, such as the question at closing,
  // are not taken for the worker's. Without such a box the result is null, which the tests use
  // both to wait for the box and to check that there is none.
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (box && box->isVisible() && box->text().startsWith("Error "))
      return box;
  }
  return nullptr;
}

class QueueTest : public ::testing::Test {
protected:
  // The server and its files are shared by all tests of the suite, so a test that puts something
  // into "home" has to remove it again. The two files named report.txt differ in content, so that
  // a mix-up of folders shows in the downloaded bytes. A derived fixture is a suite of its own and
  // gets a fresh server.
  static void SetUpTestSuite() {
    Root = std::make_unique<TempDir>();
    std::filesystem::create_directories(Root->File("home/sub"));
    WriteWholeFile(Root->File("home/report.txt"), "first report");
    WriteWholeFile(Root->File("home/sub/report.txt"), "second report");
    WriteWholeFile(Root->File("home/x.txt"), "ex");
    WriteWholeFile(Root->File("home/y.txt"), "why");
    Server = StartFtpServer(Root->File("home"), {"--user", "alice", "--password", "secret"});
    Port = Server->Port();
  }
  static void TearDownTestSuite() {
    // The server goes first, because it still serves the folder that Root deletes.
    Server.reset();
    Root.reset();
  }

  // One transfer at a time unless a test says otherwise: the behaviour of
  // the single worker, its texts and its error box per failed job.
  explicit QueueTest(int transfers = 1) : transfers(transfers) {}

  // The settings have to be written before the window is made, since the window takes the number
  // of transfers from them.
  void SetUp() override {
    ASSERT_TRUE(Server->Running()) << "pyftpdlib did not start";
    SetApplicationTitle("Quillfen Client");
    settings.WriteString("Options", "Tracker", "");
    settings.WriteInteger("Options", "Transfers", transfers);
    StartForm();
  }

  // Called again by tests that need a second start: the new window gets the same settings file and
  // downloads folder, so it finds what the last one kept. The new window is built before the
  // assignment destroys the old one. The time-outs are shortened before FormCreate, so that they
  // hold from the first connection on.
  void StartForm() {
    form = std::make_unique<TMainForm>(settings, TAppPaths{QString::fromStdString(ini), Downloads},
                                       QStringList());
    form->SetTimeouts({.Response = 10});
    form->Queue().SetResponseTimeout(2);
    form->FormCreate();
  }

  void TearDown() override {
    // A worker held at its box would keep Transferring true until the wait below runs out, so the
    // box is closed first. The window is closed after the transfers have ended, because closing it
    // earlier would ask a question that nobody answers here.
    if (WorkerErrorBox())
      WorkerErrorBox()->close();
    EXPECT_TRUE(WaitFor([&] { return !form->Transferring(); }, 5000));
    form->close();
  }

  // The connection is complete when ConnectToServer returns, so it can be checked without waiting.
  // A failed ASSERT leaves this helper but not the test that called it; the same goes for the
  // other helpers here.
  void Connect() {
    form->ConnectToServer("127.0.0.1", Port, User, Password);
    ASSERT_TRUE(form->FTPClient().Connected());
  }

  // Queues a download through the "Download As" dialog, accepting its proposal.
  void QueueDownload(const TFileItem& item, const QString& localName) {
    // The answer is set up before the call, because QueueDownload does not return while its dialog
    // is open.
    ModalAnswers watch({[](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      // The cast is needed because QFileDialog declares accept as protected while QDialog has it
      // public; the call is virtual and still runs the file dialog's own checks.
      static_cast<QDialog*>(dialog)->accept();
    }});
    form->QueueDownload(item, localName);
    ASSERT_TRUE(watch.Seen());
  }

  // A download that fails and holds its worker at the error box until the
  // box is closed: a transfer that runs as long as a test needs.
  void HoldWorkerAtErrorBox() {
    // The name is not on the server, so the job fails as soon as it is asked for. With one
    // transfer at a time the held worker also keeps every job queued after it in the Waiting
    // state.
    QueueDownload({TFileKind::File, "missing.txt", 10}, Downloads + "/missing.txt");
    ASSERT_TRUE(WaitFor([] { return WorkerErrorBox() != nullptr; }, 5000));
    EXPECT_EQ(WorkerErrorBox()->text(),
              "Error downloading 'missing.txt'\n\nNo such file or directory.");
  }
  void ReleaseWorker() {
    // Asserted so that a test cannot go on as if it had released a worker that was not held.
    ASSERT_NE(WorkerErrorBox(), nullptr);
    PressButton(WorkerErrorBox(), "OK");
  }

  // The names of a list's rows, all or those in one state.
  static QStringList Names(const TQueueListModel& model, std::optional<TJobState> state = {}) {
    // The names come in row order, so comparing the result with a list checks the order of the
    // jobs too. Without a state, all rows count.
    QStringList names;
    for (const TJobView& job : model.Rows())
      if (!state || job.State == *state)
        names << QString::fromStdString(job.Item.RemoteName);
    return names;
  }
  QStringList QueueNames() const { return Names(*form->QueueModel); }
  QStringList WaitingNames() const { return Names(*form->QueueModel, TJobState::Waiting); }
  QStringList FinishedNames(std::optional<TJobState> state = {}) const {
    return Names(*form->FinishedModel, state);
  }
  // The row of a list that shows `name`, or -1.
  static int RowOf(const TQueueListModel& model, const QString& name) {
    // The loop ends when Job returns null for the row past the last one. Where two rows have the
    // same name, the upper one is returned.
    for (int row = 0; const TJobView* job = model.Job(row); ++row)
      if (QString::fromStdString(job->Item.RemoteName) == name)
        return row;
    return -1;
  }
  // Replaces the selection of a queue view with the named rows. The last name becomes the current
  // row as well; NoUpdate keeps that step from changing the selection just made. The cast is not
  // checked, so the view must be one that shows a TQueueListModel.
  static void Select(QTreeView* view, const QStringList& names) {
    auto* model = static_cast<TQueueListModel*>(view->model());
    view->selectionModel()->clearSelection();
    for (const QString& name : names) {
      const int row = RowOf(*model, name);
      ASSERT_GE(row, 0) << name.toStdString();
      view->selectionModel()->select(model->index(row, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
      view->selectionModel()->setCurrentIndex(model->index(row, 0), QItemSelectionModel::NoUpdate);
    }
  }
  bool FilesListHas(const QString& name) const { return FileRow(*form, name) >= 0; }
  void SelectListedRowNamed(const QString& name) {
    const int row = FileRow(*form, name);
    ASSERT_GE(row, 0) << name.toStdString();
    // The focus makes a key sent afterwards meet the list as it would for a user. ClearAndSelect
    // moves the current row and the selection together, as a plain click does.
    form->FilesList->setFocus();
    form->FilesList->selectionModel()->setCurrentIndex(form->FilesModel->index(row, 0),
                                                       QItemSelectionModel::ClearAndSelect |
                                                           QItemSelectionModel::Rows);
  }
  std::string Local(const QString& name) const { return (Downloads + "/" + name).toStdString(); }

  static inline std::unique_ptr<TempDir> Root;
  static inline std::unique_ptr<ExternalServer> Server;
  static inline int Port = 0;

  int transfers;
  // The order of these members matters: ini, Downloads and settings are made from the ones above
  // them. The window comes last, so it is destroyed first, while its settings and its folder still
  // exist.
  TempDir dir;
  std::string ini = dir.File("quillfen-client.ini");
  QString Downloads = QString::fromStdString(dir.File("Downloads"));
  TIniFile settings{ini};
  std::unique_ptr<TMainForm> form;
};

TEST_F(QueueTest, DownloadAsDialogProposesTheDownloadsFolderAndCancelQueuesNothing) {
  Connect();
  QString title, folder, name;
  {
    ModalAnswers watch({[&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      // Copied while the dialog is open, since it may be gone once QueueDownload returns. The
      // checks come after the block, where a failure cannot leave the dialog waiting.
      title = dialog->windowTitle();
      folder = dialog->directory().absolutePath();
      name = dialog->findChild<QLineEdit*>()->text();
      dialog->reject();
    }});
    form->QueueDownload({TFileKind::File, "x.txt", 2}, Downloads + "/x.txt");
    ASSERT_TRUE(watch.Seen());
  }
  EXPECT_EQ(title, "Download As");
  EXPECT_EQ(folder, QDir(Downloads).absolutePath());
  EXPECT_EQ(name, "x.txt");
  EXPECT_EQ(form->QueueModel->rowCount(), 0);
  // Nothing may run either: an empty list alone could also mean that the job had already started
  // or ended.
  EXPECT_FALSE(form->Transferring());
}

TEST_F(QueueTest, DownloadAsDialogRequiresAnExistingFolder) {
  Connect();
  bool stayedOpen = false;
  QString warning;
  {
    ModalAnswers watch({[&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      // The typed path names a folder that does not exist. "fileNameEdit" is the name Qt gives the
      // input field of its own file dialog, so this works with that dialog and not with one of the
      // desktop.
      dialog->findChild<QLineEdit*>("fileNameEdit")->setText(Downloads + "/nowhere/x.txt");
      {
        // Accepting opens the warning on top of the dialog and returns when the warning is closed.
        // A second set of answers is therefore needed inside the step that answers the dialog.
        ModalAnswers box({[&](QWidget* shown) {
          warning = MessageBoxText(shown);
          PressButton(shown, "OK");
        }});
        static_cast<QDialog*>(dialog)->accept();
        EXPECT_TRUE(box.Seen());
      }
      // Read before the reject, which closes the dialog in either case. The reject is needed to
      // let QueueDownload return.
      stayedOpen = dialog->isVisible();
      dialog->reject();
    }});
    form->QueueDownload({TFileKind::File, "x.txt", 2}, Downloads + "/x.txt");
    ASSERT_TRUE(watch.Seen());
  }
  EXPECT_TRUE(stayedOpen);
  EXPECT_EQ(warning, "The folder of '" + Downloads + "/nowhere/x.txt' does not exist.");
  EXPECT_EQ(form->QueueModel->rowCount(), 0);
  EXPECT_FALSE(form->Transferring());
}

TEST_F(QueueTest, SameLocalNameTwiceKeepsBothFiles) {
  Connect();
  // Both jobs are given the same local path, one from the root and one from "sub". The sizes 12
  // and 13 are those of "first report" and "second report", so the status text checked below can
  // tell the jobs apart.
  QueueDownload({TFileKind::File, "report.txt", 12}, Downloads + "/report.txt");
  ASSERT_TRUE(SelectFile(*form, "sub"));
  form->OpenSelectedEntry();
  ASSERT_TRUE(FilesListHas("report.txt"));
  // pyftpdlib 1.5.7 no longer answers the parked session once another one
  // has moved data; the second job finds it unanswered and logs in afresh.
  QueueDownload({TFileKind::File, "report.txt", 13}, Downloads + "/report.txt");
  ASSERT_TRUE(WaitFor([&] { return !form->Transferring(); }, 5000))
      << (WorkerErrorBox() ? WorkerErrorBox()->text().toStdString() : "no box") << " rows "
      << QueueNames().join(",").toStdString() << " files "
      << QDir(Downloads).entryList().join(",").toStdString();
  // The first job keeps the plain name and the second gets the number, which also shows that they
  // ran in queue order.
  EXPECT_EQ(ReadWholeFile(Local("report.txt")), "first report");
  EXPECT_EQ(ReadWholeFile(Local("report(2).txt")), "second report");
  EXPECT_TRUE(WaitFor(
      [&] {
        return form->StatusText().startsWith(
            "Downloaded 'report.txt' as 'report(2).txt' (13 bytes in ");
      },
      3000))
      << form->StatusText().toStdString() << ": the end of the last job stays shown";
}

// A local name as long as the disk takes, already there: the numbered name
// of the new copy is cut to fit as well, its extension kept.
TEST_F(QueueTest, NumberedNameOfALongestLocalNameStillFits) {
  Connect();
  // 251 letters and ".txt" make 255 characters, the longest name that common Linux file systems
  // take. The numbered name has 248 + 3 + 4 = 255 again: three letters give way to "(2)".
  const std::string longest = std::string(251, 'n') + ".txt";
  std::filesystem::create_directories(Downloads.toStdString());
  WriteWholeFile(Local(QString::fromStdString(longest)), "already here");
  QueueDownload({TFileKind::File, "x.txt", 2}, Downloads + "/" + QString::fromStdString(longest));
  // The wait ends at an error box as well, so a failed job is reported at once and not after the
  // whole time. The text of the box in the next check is read only when that check fails, and then
  // there is a box.
  ASSERT_TRUE(WaitFor([&] { return WorkerErrorBox() || !form->Transferring(); }, 5000));
  EXPECT_EQ(WorkerErrorBox(), nullptr) << WorkerErrorBox()->text().toStdString();
  ASSERT_TRUE(WaitFor([&] { return !form->Transferring(); }, 5000));
  EXPECT_EQ(ReadWholeFile(Local(QString::fromStdString(longest))), "already here");
  EXPECT_EQ(ReadWholeFile(Local(QString::fromStdString(std::string(248, 'n') + "(2).txt"))), "ex");
}

TEST_F(QueueTest, RowsWaitInOrderWhileOneRuns) {
  Connect();
  HoldWorkerAtErrorBox();
  QueueDownload({TFileKind::File, "x.txt", 2}, Downloads + "/x.txt");
  QueueDownload({TFileKind::File, "y.txt", 3}, Downloads + "/y.txt");
  // The held job is in the queue list too, but it is running, so it is not among the waiting
  // names.
  EXPECT_EQ(WaitingNames(), (QStringList{"x.txt", "y.txt"}));
  // The row is looked up by name because the running job has a row in the same list.
  const int row = RowOf(*form->QueueModel, "y.txt");
  EXPECT_EQ(form->QueueModel->index(row, TQueueListModel::ColSize).data().toString(), "3   ");
  EXPECT_EQ(form->QueueModel->index(row, TQueueListModel::ColStatus).data().toString(), "Waiting");
  EXPECT_EQ(form->QueueModel->index(row, TQueueListModel::ColServer).data().toString(),
            QString("alice@127.0.0.1:%1").arg(Port));
  const TJobView* job = form->QueueModel->Job(row);
  ASSERT_NE(job, nullptr);
  EXPECT_EQ(job->Item.Kind, TTransferKind::Download);
  EXPECT_EQ(job->Item.Login.Host, "127.0.0.1");
  EXPECT_EQ(job->Item.Login.User, "alice");
  // The job carries its own server, user and remote folder, taken from the browsing connection
  // when it was queued. It can run later without asking what the window shows by then.
  EXPECT_EQ(job->Item.RemoteDir, "/");
  // The top row goes first; the other waits its turn: they end in queue order.
  ReleaseWorker();
  ASSERT_TRUE(WaitFor([&] { return !form->Transferring(); }, 5000));
  // Brings both lists up to date now, since the window otherwise refreshes them on its own clock.
  form->RefreshQueueView();
  EXPECT_TRUE(QueueNames().isEmpty());
  // The failed job is listed like the others, in the order in which the jobs ended.
  EXPECT_EQ(FinishedNames(), (QStringList{"missing.txt", "x.txt", "y.txt"}));
  EXPECT_EQ(FinishedNames(TJobState::Done), (QStringList{"x.txt", "y.txt"}));
  EXPECT_EQ(ReadWholeFile(Local("x.txt")), "ex");
  EXPECT_EQ(ReadWholeFile(Local("y.txt")), "why");
}

// While the worker waits at its error box, the window takes no input: a
// double-click on a file queues nothing and the menu that holds "E&xit" does
// not open; the GUI thread runs on meanwhile. Once the box is closed, the
// same double-click opens the "Download As" dialog.
TEST_F(QueueTest, WorkerErrorBoxIsModalToTheWindowWithoutBlockingIt) {
  Connect();
  HoldWorkerAtErrorBox();
  EXPECT_EQ(QApplication::activeModalWidget(), WorkerErrorBox());

  bool downloadAsShown = false;
  QTimer dialogWatch;
  // Looks for a file dialog every 10 ms, notes it and rejects it. A dialog that opens when it
  // should not would otherwise hold the test in its own event loop.
  QObject::connect(&dialogWatch, &QTimer::timeout, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible()) {
        downloadAsShown = true;
        dialog->reject();
      }
  });
  dialogWatch.start(10);
  // The clicks go to the window and not to the widgets, so they take the path of real input, on
  // which Qt holds back what a modal box blocks. An event sent straight to a widget would pass
  // that barrier. The points below are therefore mapped to the window's coordinates.
  QWindow* window = form->windowHandle();
  const int row = FileRow(*form, "x.txt");
  ASSERT_GE(row, 0);
  const QPoint onRow = form->FilesList->viewport()->mapTo(
      form.get(), form->FilesList->visualRect(form->FilesModel->index(row, 0)).center());
  QMenuBar* bar = form->menuBar();
  const QPoint onFileMenu =
      bar->mapTo(form.get(), bar->actionGeometry(bar->actions().first()).center());

  QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, onRow);
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, onFileMenu);
  // Several rounds, because handling one event can post another; a dialog or menu that opens late
  // would still be noticed.
  for (int round = 0; round < 5; ++round)
    QApplication::processEvents();
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  // A menu left open after a failure would take the input meant for the rest of the test.
  if (QApplication::activePopupWidget())
    QApplication::activePopupWidget()->close();
  EXPECT_FALSE(downloadAsShown);
  form->RefreshQueueView();
  EXPECT_TRUE(WaitingNames().isEmpty()) << WaitingNames().join(",").toStdString();
  EXPECT_NE(WorkerErrorBox(), nullptr);

  ReleaseWorker();
  ASSERT_TRUE(WaitFor([&] { return !form->Transferring(); }, 5000));
  // The same double-click at the same point now works. This shows that the earlier one did land on
  // the row and was held back by the box, and did not just miss.
  QTest::mouseDClick(window, Qt::LeftButton, Qt::NoModifier, onRow);
  EXPECT_TRUE(WaitFor([&] { return downloadAsShown; }, 5000));
}

TEST_F(QueueTest, DeleteRemovesOnlyTheSelectedPendingRow) {
  Connect();
  HoldWorkerAtErrorBox();
  // Three waiting rows with the one to delete in the middle, so that removing a neighbour by
  // mistake shows in the names.
  for (const char* name : {"x.txt", "y.txt", "report.txt"})
    QueueDownload({TFileKind::File, name, 2}, Downloads + "/" + name);
  form->QueueList->setFocus();
  Select(form->QueueList, {"y.txt"});
  // Shift+Delete has to leave all three rows; the plain key then removes the selected one.
  QTest::keyClick(form->QueueList, Qt::Key_Delete, Qt::ShiftModifier);
  EXPECT_EQ(WaitingNames().size(), 3); // only without modifiers
  QTest::keyClick(form->QueueList, Qt::Key_Delete);
  EXPECT_EQ(WaitingNames(), (QStringList{"x.txt", "report.txt"}));
  ReleaseWorker();
  ASSERT_TRUE(WaitFor([&] { return !form->Transferring(); }, 5000));
  // The files on the disk show that the deleted row was taken out of the queue itself and not just
  // out of the view.
  EXPECT_TRUE(QFile::exists(QString::fromStdString(Local("x.txt"))));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(Local("y.txt"))));
  EXPECT_TRUE(QFile::exists(QString::fromStdString(Local("report.txt"))));
}

TEST_F(QueueTest, StopAllEmptiesTheListAndTheQueueEnds) {
  Connect();
  HoldWorkerAtErrorBox();
  QueueDownload({TFileKind::File, "x.txt", 2}, Downloads + "/x.txt");
  QueueDownload({TFileKind::File, "y.txt", 3}, Downloads + "/y.txt");
  // The waiting rows go at once, but the running job is held at its box and ends after
  // ReleaseWorker. Until then the queue counts as transferring.
  form->TriggerShortcut(form->MenuAction("Stop &All Transfers"));
  EXPECT_TRUE(WaitingNames().isEmpty());
  EXPECT_TRUE(form->Transferring()); // the running job has not ended yet
  ReleaseWorker();
  ASSERT_TRUE(WaitFor([&] { return !form->Transferring(); }, 5000));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(Local("x.txt"))));
  form->RefreshQueueView();
  EXPECT_EQ(FinishedNames(), QStringList{"missing.txt"}) << "removed rows leave no trace";
}

// An upload onto a name the server has asks first (the default): the box
// is modal to the window, Rename sends it under a free name, a closed box
// skips it and the Finished list says so.
TEST_F(QueueTest, AnUploadOntoAnExistingServerFileAsksWhatToDo) {
  Connect();
  WriteWholeFile(dir.File("x.txt"), "a new x");
  auto existsBox = [] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* box = dynamic_cast<TExistsDialog*>(widget); box && box->isVisible())
        return box;
    // Cast so that both return statements of the lambda have the same type, which its deduced
    // return type requires.
    return static_cast<TExistsDialog*>(nullptr);
  };
  // Rename comes first and leaves "x(2).txt" on the server, but the second upload is again called
  // x.txt and so meets the same question. Each round waits for its job to end before the next one
  // starts.
  for (bool rename : {true, false}) {
    SCOPED_TRACE(rename ? "Rename" : "closed");
    form->QueueUpload(QString::fromStdString(dir.File("x.txt")));
    ASSERT_TRUE(WaitFor([&] { return existsBox() != nullptr; }, 10000));
    TExistsDialog* box = existsBox();
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(box->text().startsWith("'x.txt' exists already on the server."))
        << box->text().toStdString();
    if (rename)
      box->Button(TExistsAnswer::Rename)->click();
    else
      box->close();
    ASSERT_TRUE(WaitFor([&] { return !form->Transferring(); }, 10000));
  }
  // Neither answer may touch the file that was there: Rename writes beside it and a closed box
  // writes nothing.
  EXPECT_EQ(ReadWholeFile(Root->File("home/x.txt")), "ex");
  EXPECT_EQ(ReadWholeFile(Root->File("home/x(2).txt")), "a new x");
  // Removed because the server's folder is shared with the tests that follow.
  std::filesystem::remove(Root->File("home/x(2).txt"));
  form->RefreshQueueView();
  const auto rows = form->FinishedModel->Rows();
  ASSERT_EQ(rows.size(), 2u);
  // The rows stand in the order in which the jobs ended, so row 0 is the renamed upload and row 1
  // the skipped one.
  EXPECT_TRUE(rows[0].Status.starts_with("Uploaded 'x.txt' as 'x(2).txt' (")) << rows[0].Status;
  EXPECT_EQ(rows[1].State, TJobState::Skipped);
  EXPECT_EQ(TQueueListModel::CellText(rows[1], TQueueListModel::ColStatus),
            "Skipped 'x.txt': the file exists already");
}

TEST_F(QueueTest, UploadToTheBrowsedServerRefreshesTheListADownloadDoesNot) {
  Connect();
  ASSERT_FALSE(FilesListHas("late.txt"));
  // Appears on the server behind the browser's back: only a refresh shows it.
  WriteWholeFile(Root->File("home/late.txt"), "late");
  QueueDownload({TFileKind::File, "x.txt", 2}, Downloads + "/x.txt");
  ASSERT_TRUE(WaitFor([&] { return !form->Transferring(); }, 5000));
  // The download has ended and the file is on the server, yet the list stays as it was.
  EXPECT_FALSE(FilesListHas("late.txt"));

  WriteWholeFile(dir.File("upload.txt"), "uploaded");
  form->QueueUpload(QString::fromStdString(dir.File("upload.txt")));
  ASSERT_TRUE(WaitFor([&] { return !form->Transferring(); }, 5000));
  EXPECT_EQ(ReadWholeFile(Root->File("home/upload.txt")), "uploaded");
  // The list is fetched again after the job has ended, so the new row has to be waited for. Once
  // it is there, late.txt must be there too, as both come from the same listing.
  EXPECT_TRUE(WaitFor([&] { return FilesListHas("upload.txt"); }, 3000));
  EXPECT_TRUE(FilesListHas("late.txt"));
  EXPECT_TRUE(form->StatusText().startsWith("Uploaded 'upload.txt' (8 bytes in "))
      << form->StatusText().toStdString() << ": the refresh keeps the end of the job shown";
  std::filesystem::remove(Root->File("home/upload.txt"));
  std::filesystem::remove(Root->File("home/late.txt"));
}

TEST_F(QueueTest, QueuingRefusals) {
  Connect();
  struct Case {
    const char* Name;
    std::function<void()> Queue;
    QString Error;
  };
  // The files and the folder with line breaks do exist on the disk, so the refusal comes from the
  // name and not from a missing file.
  const std::string crName = dir.File("bad\rname.txt");
  WriteWholeFile(crName, "x");
  const std::string lfFolder = dir.File("bad\nfolder");
  std::filesystem::create_directory(lfFolder);
  const std::string fifo = dir.File("pipe");
  // A pipe exists and has an ordinary name, but reading it would wait for a writer, so it must be
  // refused before a job is made.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  const Case cases[] = {
      {"missing upload", [&] { form->QueueUpload(QString::fromStdString(dir.File("none.txt"))); },
       "File not found"},
      {"LF in an uploaded folder's name",
       [&] { form->QueueUpload(QFile::decodeName(lfFolder.c_str())); },
       "The file name holds a line break (CR or LF) and cannot be transferred"},
      {"CR in an upload name", [&] { form->QueueUpload(QFile::decodeName(crName.c_str())); },
       "The file name holds a line break (CR or LF) and cannot be transferred"},
      {"LF in a download name",
       [&] {
         form->QueueDownload({TFileKind::File, "a\nb", 1}, Downloads + "/ab");
       },
       "The file name holds a line break (CR or LF) and cannot be transferred"},
      {"NUL in a download name",
       [&] {
         // The length is given because a plain literal would end at its NUL: 10 characters, the
         // NUL and 11 more make 22.
         form->QueueDownload({TFileKind::File, std::string("inject-nul\0DELE victim", 22), 1},
                             Downloads + "/x");
       },
       "The file name holds a control character and cannot be transferred"},
      {"FIFO upload", [&] { form->QueueUpload(QString::fromStdString(fifo)); },
       "Cannot upload '" + QString::fromStdString(fifo) + "': only regular files can be uploaded"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A refusal arrives as an exception out of the call itself. No dialog answers are set up, so
    // these calls have to fail before a "Download As" dialog would open.
    try {
      c.Queue();
      ADD_FAILURE() << "queued";
    } catch (const std::exception& error) {
      EXPECT_EQ(QString::fromLocal8Bit(error.what()), c.Error);
    }
    // Checked after each case, so that a job queued by one of them is not blamed on the next.
    EXPECT_EQ(form->QueueModel->rowCount(), 0);
    EXPECT_FALSE(form->Transferring());
  }
}

TEST_F(QueueTest, CloseWhileTransferringAsksAndNoKeepsItRunning) {
  Connect();
  HoldWorkerAtErrorBox();
  QString question;
  {
    ModalAnswers watch({[&](QWidget* box) {
      question = MessageBoxText(box);
      PressButton(box, "No");
    }});
    form->close();
    ASSERT_TRUE(watch.Seen());
  }
  // The text is the one CloseQuestion makes for a single transfer, with its line breaks shown as
  // line feeds.
  EXPECT_EQ(question, "1 transfer is running. Closing Quillfen Client stops it; it is kept for "
                      "the next start.\n\nAre you sure you want to exit?");
  // "No" must leave everything as it was: the window, the held transfer and the browsing
  // connection.
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->RunningTransfers(), 1);
  EXPECT_TRUE(form->FTPClient().Connected());
}

// File > Exit > Yes while the download waits on a silent server: the window
// closes within about two seconds, not after the worker's time-outs (set far
// beyond that, so that a loaded machine's delays are not taken for them).
TEST_F(QueueTest, ExitDuringATransferWaitingOnASilentServerIsQuick) {
  form->Queue().SetResponseTimeout(20);
  FakeFtpServer silent;
  // Atomic, because the server's handler may set it on another thread while the test waits for it.
  std::atomic<bool> waiting{false};
  silent.SetHandler("RETR", [&](FakeFtpSession& session, const std::string&) {
    // After this reply the client expects data and then a final reply. Neither comes, so the
    // worker stays in its wait until something interrupts it.
    session.Reply("150 Opening"); // no data connection, no final reply
    waiting = true;
  });
  // Queued as from a listing of that server; the known directory asks nothing.
  TFTPSocket& client = form->FTPClient();
  // The login and the directory are set by hand without opening the browsing connection, since a
  // new job takes them from here.
  client.Login.Host = "127.0.0.1";
  client.Login.Port = static_cast<uint32_t>(silent.Port());
  client.Login.User = "anonymous";
  client.Login.Password = "me@example.org";
  client.DirCache = "/";
  QueueDownload({TFileKind::File, "slow.bin", 10}, Downloads + "/slow.bin");
  // RETR has to have arrived before the window is closed; otherwise the test might close it while
  // the worker is still logging in.
  ASSERT_TRUE(WaitFor([&] { return waiting.load(); }, 5000));
  QElapsedTimer took;
  {
    ModalAnswers watch({[](QWidget* box) { PressButton(box, "Yes"); }});
    took.start();
    form->close();
    EXPECT_TRUE(watch.Seen());
  }
  EXPECT_FALSE(form->isVisible());
  // The limit of 6000 ms leaves a slow machine room above the two seconds expected, yet stays
  // below the time-out set at the start, so a close that waits for that time-out fails.
  EXPECT_LT(took.elapsed(), 6000);
  EXPECT_EQ(form->RunningTransfers(), 0);
}

TEST_F(QueueTest, CloseWhileIdleAsksNothingAndWaitsForNoOne) {
  Connect();
  // An answer is prepared although no question is expected: a box shown by mistake is then closed
  // with "No" and does not hang the test, and the two checks below report it.
  ModalAnswers watch({[](QWidget* box) { PressButton(box, "No"); }});
  form->close();
  EXPECT_FALSE(watch.Seen());
  EXPECT_FALSE(form->isVisible());
}

// A drag over the queue list, as its viewport sees it. Qt gives the source
// only while a real drag runs, so these carry none: the view's own drop
// handling must not take them either.
bool QueueListTakesDrag(TMainForm& form, const QMimeData* data, bool drop) {
  QWidget* viewport = form.QueueList->viewport();
  const QPoint at(5, 5);
  QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &enter);
  QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(viewport, &move);
  // One accepted event is enough to count as taken, since accepting either the enter or the move
  // would show the user that a drop is possible. The drop is sent whatever came before it, so its
  // own handling is tested too.
  bool accepted = enter.isAccepted() || move.isAccepted();
  if (drop) {
    QDropEvent dropped(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &dropped);
    accepted = accepted || dropped.isAccepted();
  }
  // Lets work that the drop has posted for later run before the caller looks at the queue.
  QApplication::processEvents();
  return accepted;
}

TEST_F(QueueTest, RowsDraggedFromElsewhereAreNotTakenByTheQueueList) {
  Connect();
  // Makes the folder the current row, whose drag data is taken below.
  ASSERT_TRUE(SelectFile(*form, "sub"));
  // The file list's own drag data for its directory row.
  const QModelIndex index = form->FilesList->currentIndex();
  // mimeData hands a new object to its caller, who has to delete it.
  std::unique_ptr<QMimeData> rows(form->FilesList->model()->mimeData({index}));
  ASSERT_NE(rows, nullptr);
  EXPECT_FALSE(QueueListTakesDrag(*form, rows.get(), true));
  EXPECT_EQ(form->QueueModel->rowCount(), 0);
  EXPECT_FALSE(form->Transferring());
}

TEST_F(QueueTest, ShellDropOverTheQueueListReachesTheWindow) {
  Connect();
  // The held worker keeps the dropped file waiting, so its row can be looked at before the upload
  // runs.
  HoldWorkerAtErrorBox();
  WriteWholeFile(dir.File("over.txt"), "over");
  auto* data = new QMimeData;
  data->setUrls({QUrl::fromLocalFile(QString::fromStdString(dir.File("over.txt")))});
  std::unique_ptr<QMimeData> files(data);
  EXPECT_TRUE(QueueListTakesDrag(*form, files.get(), true));
  // The files are queued after the drop event has been answered, so the row has to be waited for.
  ASSERT_TRUE(WaitFor([&] { return WaitingNames() == QStringList{"over.txt"}; }, 3000));
  EXPECT_EQ(form->QueueModel->Job(RowOf(*form->QueueModel, "over.txt"))->Item.Kind,
            TTransferKind::Upload);
  ReleaseWorker();
  ASSERT_TRUE(WaitFor([&] { return !form->Transferring(); }, 5000));
  EXPECT_EQ(ReadWholeFile(Root->File("home/over.txt")), "over");
  std::filesystem::remove(Root->File("home/over.txt"));
}

// A shell drop as the window sees it.
QMimeData* Files(const QStringList& paths) {
  // The caller owns the result. The drag and drop events only borrow it, so it has to live longer
  // than they do.
  auto* data = new QMimeData;
  QList<QUrl> urls;
  for (const QString& path : paths)
    urls << QUrl::fromLocalFile(path);
  data->setUrls(urls);
  return data;
}

TEST_F(QueueTest, ShellDropsAreRefusedWhileNotConnected) {
  WriteWholeFile(dir.File("d1.txt"), "one");
  std::unique_ptr<QMimeData> data(Files({QString::fromStdString(dir.File("d1.txt"))}));
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form.get(), &enter);
  EXPECT_FALSE(enter.isAccepted());
  // Qt would not deliver a drop after a refused enter. The test sends the events itself, so the
  // drop reaches the window and must be refused there as well.
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form.get(), &drop);
  QApplication::processEvents();
  EXPECT_FALSE(drop.isAccepted());
  EXPECT_EQ(form->QueueModel->rowCount(), 0);
  EXPECT_FALSE(form->Transferring());
}

TEST_F(QueueTest, ShellDropQueuesUploadsInDropOrderUntilAnError) {
  Connect();
  HoldWorkerAtErrorBox();
  // A long path: nothing limits dropped paths to 260 characters.
  std::string deep = dir.Path();
  // Six folders of 60 letters add 6 * 61 = 366 characters to the path, well past 260, while each
  // single name stays within the usual limit of 255.
  for (int i = 0; i < 6; ++i)
    deep += "/" + std::string(60, static_cast<char>('a' + i));
  std::filesystem::create_directories(deep);
  WriteWholeFile(deep + "/d2.txt", "two");
  WriteWholeFile(dir.File("d1.txt"), "one");
  WriteWholeFile(dir.File("d3.txt"), "three");
  // The order d2, d1 is not alphabetical, so a queue that sorted the files would be noticed. The
  // missing file comes third: the two before it stay queued, and d3.txt after it is not taken
  // although it exists.
  const QStringList paths{
      QString::fromStdString(deep + "/d2.txt"), QString::fromStdString(dir.File("d1.txt")),
      QString::fromStdString(dir.File("gone.txt")), QString::fromStdString(dir.File("d3.txt"))};
  std::unique_ptr<QMimeData> data(Files(paths));
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QString error;
  {
    ModalAnswers watch({[&](QWidget* box) {
      error = MessageBoxText(box);
      PressButton(box, "OK");
    }});
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    // The drop is accepted first and its files are looked at afterwards, so the error box comes
    // after sendEvent has returned. The answers have to stay in place until then.
    ASSERT_TRUE(WaitFor([&] { return watch.Seen(); }, 3000));
  }
  EXPECT_EQ(error, "File not found.");
  EXPECT_EQ(WaitingNames(), (QStringList{"d2.txt", "d1.txt"}));
  // Both rows exist at this point, as the list of names was just checked and the held worker has
  // not let either start.
  const TJobView* first = form->QueueModel->Job(RowOf(*form->QueueModel, "d2.txt"));
  const TJobView* second = form->QueueModel->Job(RowOf(*form->QueueModel, "d1.txt"));
  EXPECT_EQ(first->Item.Kind, TTransferKind::Upload);
  EXPECT_EQ(first->Batch, second->Batch) << "one drop, one batch";
  ReleaseWorker();
  ASSERT_TRUE(WaitFor([&] { return !form->Transferring(); }, 5000));
  EXPECT_EQ(ReadWholeFile(Root->File("home/d2.txt")), "two");
  EXPECT_EQ(ReadWholeFile(Root->File("home/d1.txt")), "one");
  EXPECT_FALSE(std::filesystem::exists(Root->File("home/d3.txt")));
  std::filesystem::remove(Root->File("home/d1.txt"));
  std::filesystem::remove(Root->File("home/d2.txt"));
}

TEST_F(QueueTest, SelectedFilesAndFoldersGoIntoOneChosenFolderUnderFreeNames) {
  Connect();
  const QString target = QString::fromStdString(dir.File("chosen"));
  std::filesystem::create_directory(target.toStdString());
  // A file of the same name is already in the chosen folder, so x.txt has to come down under a
  // numbered name and leave this one alone.
  WriteWholeFile((target + "/x.txt").toStdString(), "kept");
  QItemSelectionModel* selection = form->FilesList->selectionModel();
  // Select without Clear adds each row to those already selected, two files and a folder in the
  // end.
  for (const char* name : {"x.txt", "y.txt", "sub"})
    selection->select(form->FilesModel->index(FileRow(*form, name), 0),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QString title, proposed;
  {
    ModalAnswers watch({[&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      title = dialog->windowTitle();
      proposed = dialog->directory().absolutePath();
      // The folder is changed after the proposed one has been noted, so the files must go to what
      // was chosen and not to what was proposed.
      dialog->setDirectory(target);
      static_cast<QDialog*>(dialog)->accept();
    }});
    form->TriggerShortcut(form->MenuAction("&Download File"));
    ASSERT_TRUE(watch.Seen()) << "one dialog for all of them";
  }
  EXPECT_EQ(title, "Download Files To");
  EXPECT_EQ(proposed, QDir(Downloads).absolutePath());
  ASSERT_TRUE(WaitFor([&] { return !form->Transferring(); }, 5000));
  EXPECT_EQ(ReadWholeFile((target + "/x.txt").toStdString()), "kept");
  EXPECT_EQ(ReadWholeFile((target + "/x(2).txt").toStdString()), "ex");
  EXPECT_EQ(ReadWholeFile((target + "/y.txt").toStdString()), "why");
  EXPECT_EQ(ReadWholeFile((target + "/sub/report.txt").toStdString()), "second report")
      << "the folder row comes down whole";
  // The four entries are x.txt, x(2).txt, y.txt and sub; a stray or temporary file left behind
  // would make a fifth.
  EXPECT_EQ(QDir(target).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size(), 4);
}

// Every entry below `root`: its kind and, for a file, its bytes.
std::map<std::string, std::string> TreeOf(const std::string& root) {
  // The keys are paths relative to the root, so two trees in different places compare equal when
  // their content is the same. Empty folders have entries of their own and cannot get lost unseen.
  std::map<std::string, std::string> tree;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string path = std::filesystem::relative(entry.path(), root).string();
    // The link is asked about first, because is_directory follows links and would report a link to
    // a folder as a folder.
    tree[path] = entry.is_symlink()     ? "link"
                 : entry.is_directory() ? "folder"
                                        : "file:" + ReadWholeFile(entry.path().string());
  }
  return tree;
}

void MakeTree(const std::string& root) {
  // The tree holds the cases that are easily lost: an empty folder, an empty file, a space in a
  // name, and names and content beyond ASCII. With its root it has 4 folders and 3 files, the
  // numbers the Finished list shows below.
  std::filesystem::create_directories(root + "/with space/empty");
  std::filesystem::create_directories(root + "/\xc3\xa9t\xc3\xa9");
  WriteWholeFile(root + "/with space/zero", "");
  WriteWholeFile(root + "/\xc3\xa9t\xc3\xa9/caf\xc3\xa9.txt", "caf\xc3\xa9");
  WriteWholeFile(root + "/top.txt", "top");
}

TEST_F(QueueTest, F6OnAFolderQueuesItsTreeWhileEnterStillOpensIt) {
  // Made before Connect, so that the listing fetched then already shows the folder.
  MakeTree(Root->File("home/tree"));
  Connect();
  const QString target = QString::fromStdString(dir.File("chosen"));
  std::filesystem::create_directory(target.toStdString());
  SelectListedRowNamed("tree");
  QString title;
  {
    ModalAnswers watch({[&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      title = dialog->windowTitle();
      dialog->setDirectory(target);
      static_cast<QDialog*>(dialog)->accept();
    }});
    // F6 on a folder asks for a target and queues the tree; the folder itself is not opened, as is
    // checked further down.
    QTest::keyClick(form->FilesList, Qt::Key_F6);
    ASSERT_TRUE(watch.Seen());
  }
  EXPECT_EQ(title, "Download Files To");
  ASSERT_TRUE(WaitFor([&] { return !form->Transferring(); }, 10000));
  EXPECT_EQ(TreeOf((target + "/tree").toStdString()), TreeOf(Root->File("home/tree")));
  form->RefreshQueueView();
  const int row = RowOf(*form->FinishedModel, "tree");
  ASSERT_GE(row, 0);
  EXPECT_EQ(form->FinishedModel->index(row, TQueueListModel::ColStatus).data().toString(),
            "Listed 'tree': 3 files in 4 folders");
  EXPECT_TRUE(FilesListHas("tree")) << "the window stayed where it was";
  // Selected anew, which also gives the list the focus again before Enter is pressed.
  SelectListedRowNamed("tree");
  QTest::keyClick(form->FilesList, Qt::Key_Return);
  EXPECT_TRUE(WaitFor([&] { return FilesListHas("top.txt"); }, 5000)) << "Enter opens it";
  std::filesystem::remove_all(Root->File("home/tree"));
}

TEST_F(QueueTest, ADroppedFolderAndUploadFolderSendTreesIntoTheFolderShown) {
  MakeTree(dir.File("drop/tree"));
  // Taken before the link is added, because the server must end up with the tree without the link.
  const auto expected = TreeOf(dir.File("drop/tree"));
  // The link leads to the root of the disk. Following it would try to send the whole file system,
  // so it has to be left out and named.
  std::filesystem::create_directory_symlink("/", dir.File("drop/tree/root"));
  MakeTree(dir.File("picked/other"));
  Connect();
  QString leftOut;
  {
    ModalAnswers watch({[&](QWidget* box) {
      leftOut = MessageBoxText(box);
      // Not clicked: the list shown again after the upload may hold the
      // window (and the box in it) right now, below this step.
      static_cast<QDialog*>(box)->accept();
    }});
    // With a slash at its end, as some file managers send a folder.
    std::unique_ptr<QMimeData> data(Files({QString::fromStdString(dir.File("drop/tree/"))}));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(form.get(), &enter);
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_TRUE(WaitFor([&] { return watch.Seen(); }, 10000)) << "a box names what was left out";
  }
  // The path is shown without its leading slash, so the first character of the absolute path is
  // cut off.
  EXPECT_EQ(leftOut, QString::fromStdString("Left out:\n" + dir.File("drop/tree/root").substr(1) +
                                            ": a link, not followed"));
  ASSERT_TRUE(WaitFor([&] { return !form->Transferring(); }, 10000));
  // The slash at the end of the dropped path must not change the result: the folder still arrives
  // under its own name and not as loose files.
  EXPECT_EQ(TreeOf(Root->File("home/tree")), expected);
  EXPECT_TRUE(WaitFor([&] { return FilesListHas("tree"); }, 3000)) << "the list shows it";

  {
    ModalAnswers watch({[&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      EXPECT_EQ(dialog->windowTitle(), "Upload Folder");
      dialog->setDirectory(QString::fromStdString(dir.File("picked/other")));
      static_cast<QDialog*>(dialog)->accept();
    }});
    form->TriggerShortcut(form->MenuAction("Upload &Folder..."));
    ASSERT_TRUE(watch.Seen());
  }
  ASSERT_TRUE(WaitFor([&] { return !form->Transferring(); }, 10000));
  // The menu command must build the same tree as the drop, here with nothing to leave out, so no
  // box is expected after the dialog.
  EXPECT_EQ(TreeOf(Root->File("home/other")), TreeOf(dir.File("picked/other")));
  std::filesystem::remove_all(Root->File("home/tree"));
  std::filesystem::remove_all(Root->File("home/other"));
}

TEST_F(QueueTest, TheUploadDialogTakesSeveralFiles) {
  Connect();
  WriteWholeFile(dir.File("u1.txt"), "one");
  WriteWholeFile(dir.File("u2.txt"), "two");
  {
    ModalAnswers watch({[&](QWidget* modal) {
      auto* dialog = qobject_cast<QFileDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      // Set before the names are typed, as they carry no folder and are looked up in the dialog's
      // current one.
      dialog->setDirectory(QString::fromStdString(dir.Path()));
      // Quoted names with a space between them are how Qt's file dialog writes a choice of several
      // files in its input field.
      dialog->findChild<QLineEdit*>("fileNameEdit")->setText("\"u1.txt\" \"u2.txt\"");
      static_cast<QDialog*>(dialog)->accept();
    }});
    form->TriggerShortcut(form->MenuAction("&Upload File..."));
    ASSERT_TRUE(watch.Seen());
  }
  ASSERT_TRUE(WaitFor([&] { return !form->Transferring(); }, 5000));
  EXPECT_EQ(ReadWholeFile(Root->File("home/u1.txt")), "one");
  EXPECT_EQ(ReadWholeFile(Root->File("home/u2.txt")), "two");
  EXPECT_TRUE(WaitFor([&] { return FilesListHas("u1.txt") && FilesListHas("u2.txt"); }, 3000));
  std::filesystem::remove(Root->File("home/u1.txt"));
  std::filesystem::remove(Root->File("home/u2.txt"));
}

TEST_F(QueueTest, TheProgressBarFollowsTheTransferAndGoesAtItsEnd) {
  QProgressBar* bar = form->TransferProgress;
  EXPECT_FALSE(bar->isVisible());
  // The notices are handed to the window directly, so this test needs no connection and decides
  // itself what the queue reports and when.
  TQueueNotify progress{QN_STATUS, "Downloading 'big.bin' (0.5 of 2.0 mb)", 0};
  progress.Progress = true;
  // 1 of 2 megabytes gives the 50 percent checked below.
  progress.BytesDone = 1u << 20;
  progress.BytesTotal = 2u << 20;
  form->WMQueueNotify(progress);
  form->RefreshQueueView();
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->value(), 50);
  EXPECT_EQ(form->StatusText(), "Downloading 'big.bin' (0.5 of 2.0 mb)") << "the text beside it";
  // Without a total there is no percentage. A maximum of 0 makes Qt draw a bar that moves without
  // showing a value.
  progress.BytesTotal = 0; // a size the listing did not give
  form->WMQueueNotify(progress);
  form->RefreshQueueView();
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->maximum(), 0) << "a bar that only shows activity";
  // A notice without the progress flag marks the end of the job: its text replaces the old one and
  // the bar goes.
  form->WMQueueNotify({QN_STATUS, "Downloaded 'big.bin' (2.0 mb in 0.4 s)", 0});
  // Shown on the window's clock, not at once.
  EXPECT_TRUE(bar->isVisible());
  ASSERT_TRUE(WaitFor([&] { return !bar->isVisible(); }, 3000));
  EXPECT_EQ(form->StatusText(), "Downloaded 'big.bin' (2.0 mb in 0.4 s)");
}

TEST_F(QueueTest, AFailedJobLeavesTheFirstLineOfItsMessage) {
  Connect();
  HoldWorkerAtErrorBox();
  // The window shows the reason alone, without the "Error downloading" line that stands above it
  // in the box.
  EXPECT_TRUE(WaitFor([&] { return form->StatusText() == "No such file or directory."; }, 3000))
      << form->StatusText().toStdString();
  // The release lets the job end, which TearDown then waits for.
  ReleaseWorker();
}

// A server whose downloads send half of the file and a block, and then hold
// the rest until the test lets them go on: transfers that stay running as
// long as a test needs, each just past its halfway mark.
class HeldServer {
public:
  // Half of the file and one block are 32768 + 1024 = 33792 of 65536 bytes, or 51.6 percent, so a
  // held download shows 51.
  static constexpr size_t Total = 64 * 1024;
  static constexpr size_t Block = 1024;

  HeldServer() {
    // Several downloads are held at the same time, so one that waits must not keep the server from
    // answering the others.
    FServer.SetConcurrent(true);
    FServer.SetHandler("RETR", [this](FakeFtpSession& session, const std::string&) {
      session.Reply("150 Opening");
      auto data = session.ConnectData();
      // A client that has gone away ends the handler here, without a final reply.
      if (!data || !FakeFtpSession::SendData(*data, std::string(Total / 2, 'h')))
        return;
      // One block more after the progress interval, so a progress update falls due.
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
      if (!FakeFtpSession::SendData(*data, std::string(Block, 'h')))
        return;
      // Held until the test lets it go on, or until the client closes the
      // data connection (a stopped download).
      while (!FGoOn) {
        // A client sends nothing on the data connection of a download, so the socket becomes
        // readable when the client closes it. The wait of 20 ms at a time lets the loop look at
        // FGoOn again and again without spinning.
        pollfd closed{data->Fd(), POLLIN, 0};
        if (::poll(&closed, 1, 20) > 0) {
          session.Reply("426 Transfer aborted");
          return;
        }
      }
      // What is left is 65536 - 33792 = 31744 bytes, so the file comes to exactly Total.
      const size_t sent = Total / 2 + Block;
      if (FakeFtpSession::SendData(*data, std::string(Total - sent, 'h'))) {
        // The close marks the end of the file for the client, so it comes before the reply that
        // reports the transfer as complete.
        data->Close();
        session.Reply("226 Transfer complete");
      }
    });
  }
  // Lets every held download go before the server goes.
  ~HeldServer() { FGoOn = true; }

  int Port() const { return FServer.Port(); }
  void GoOn() { FGoOn = true; }

private:
  // Declared before the server and so destroyed after it: a handler that is still running while
  // the server goes can read the flag.
  std::atomic<bool> FGoOn{false};
  FakeFtpServer FServer;
};

// The browsing connection made to look as if it listed `port`'s root
// anonymously; the known directory asks nothing when a row is queued.
void BrowseAs(TMainForm& form, int port) {
  // No connection is opened here. The fields are filled in directly, and a job queued afterwards
  // takes its server, login and folder from them, so this has to come before the queuing.
  TFTPSocket& client = form.FTPClient();
  client.Login.Host = "127.0.0.1";
  client.Login.Port = static_cast<uint32_t>(port);
  client.Login.Kind = TLoginKind::Anonymous;
  client.Login.User = "anonymous";
  client.Login.Password = "me@example.org";
  client.DirCache = "/";
}

TEST_F(QueueTest, TheRunningRowShowsItsProgressAndEndsInTheFinishedList) {
  HeldServer server;
  BrowseAs(*form, server.Port());
  QueueDownload({TFileKind::File, "held.bin", HeldServer::Total}, Downloads + "/held.bin");
  // While the row is missing the result is an invalid QVariant, which does not equal 51, so the
  // wait simply goes on.
  auto progress = [&] {
    const int row = RowOf(*form->QueueModel, "held.bin");
    return row < 0 ? QVariant()
                   : form->QueueModel->index(row, TQueueListModel::ColProgress)
                         .data(TQueueListModel::ProgressRole);
  };
  // 51 appears after the extra block has been counted; see HeldServer for the numbers. The
  // download is then held, so the value stays there for the checks below.
  ASSERT_TRUE(WaitFor([&] { return progress() == 51; }, 5000)) << progress().toInt();
  const int row = RowOf(*form->QueueModel, "held.bin");
  EXPECT_EQ(form->QueueModel->Job(row)->State, TJobState::Running);
  // An anonymous login shows the host and port alone, without the "alice@" that a named one has.
  EXPECT_EQ(form->QueueModel->index(row, TQueueListModel::ColServer).data().toString(),
            QString("127.0.0.1:%1").arg(server.Port()));
  EXPECT_TRUE(FinishedNames().isEmpty()) << "a running job stays in the queue list";
  server.GoOn();
  ASSERT_TRUE(WaitFor([&] { return FinishedNames() == QStringList{"held.bin"}; }, 5000));
  EXPECT_TRUE(QueueNames().isEmpty());
  EXPECT_EQ(form->FinishedModel->Job(0)->State, TJobState::Done);
  EXPECT_EQ(form->FinishedModel->index(0, TQueueListModel::ColProgress)
                .data(TQueueListModel::ProgressRole),
            100);
  // The length shows that both parts arrived, the one before the hold and the one after it.
  EXPECT_EQ(ReadWholeFile(Local("held.bin")), std::string(HeldServer::Total, 'h'));
  form->ClearButton->click();
  EXPECT_EQ(form->FinishedModel->rowCount(), 0);
}

TEST_F(QueueTest, AnAuthTlsRefusedWhileBrowsingIsNotAskedAgainByTheQueue) {
  FakeFtpServer server;
  server.SetConcurrent(true);
  server.AddFile("/a.txt", "alpha");
  BrowseAs(*form, server.Port());
  // Opens the browsing connection, on which AUTH TLS is asked and refused. The job queued next
  // must take over that result.
  form->FTPClient().Open();
  QueueDownload({TFileKind::File, "a.txt", 5}, Downloads + "/a.txt");
  ASSERT_TRUE(WaitFor([&] { return FinishedNames() == QStringList{"a.txt"}; }, 5000));
  EXPECT_EQ(ReadWholeFile(Local("a.txt")), "alpha");
  EXPECT_EQ(server.Connections(), 2) << "the queue's own connection, beside the browsing one";
  const std::vector<std::string> commands = server.Commands();
  // Two connections but one AUTH TLS: the queue's own connection went without asking again.
  EXPECT_EQ(std::count(commands.begin(), commands.end(), "AUTH TLS"), 1);
}

// Several transfers at once: no box per failure; the status bar sums up.
class QueueTwoAtOnceTest : public QueueTest {
protected:
  // Everything else is taken from QueueTest; the number reaches the window through the settings in
  // SetUp.
  QueueTwoAtOnceTest() : QueueTest(2) {}
};

TEST_F(QueueTwoAtOnceTest, FailuresStandInFinishedWithOneBoxForTheBatchAndRetryRunsThemAgain) {
  Connect();
  QString box;
  {
    ModalAnswers watch({[&](QWidget* shown) {
      box = MessageBoxText(shown);
      PressButton(shown, "OK");
    }});
    // Files that exist and files that do not take turns, so the batch goes on after a failure. The
    // target folder is given, so no dialog opens, and the one box expected is the summary of the
    // batch.
    form->QueueDownloadsInto({{TFileKind::File, "x.txt", 2},
                              {TFileKind::File, "gone1.txt", 5},
                              {TFileKind::File, "y.txt", 3},
                              {TFileKind::File, "gone2.txt", 5}},
                             Downloads);
    ASSERT_TRUE(WaitFor([&] { return watch.Seen(); }, 8000));
  }
  EXPECT_EQ(box, "2 of 4 transfers failed; the Finished list shows why.");
  ASSERT_TRUE(WaitFor([&] { return !form->Transferring(); }, 5000));
  form->RefreshQueueView();
  QStringList failed = FinishedNames(TJobState::Failed);
  // Sorted, because two transfers run at once and may end in either order.
  failed.sort();
  EXPECT_EQ(failed, (QStringList{"gone1.txt", "gone2.txt"}));
  const int row = RowOf(*form->FinishedModel, "gone1.txt");
  EXPECT_TRUE(form->FinishedModel->index(row, TQueueListModel::ColStatus)
                  .data()
                  .toString()
                  .startsWith("Failed: "));
  EXPECT_EQ(ReadWholeFile(Local("x.txt")), "ex");

  // Retry only what failed or stopped: a done row leaves the button off.
  Select(form->FinishedList, {"x.txt"});
  EXPECT_FALSE(form->RetryButton->isEnabled());
  // The content has 5 bytes, the size the failed job was queued with, so the retry finds the file
  // it expected.
  WriteWholeFile(Root->File("home/gone1.txt"), "back!");
  Select(form->FinishedList, {"gone1.txt"});
  ASSERT_TRUE(form->RetryButton->isEnabled());
  {
    // The retried job ends well: no box, though its batch still holds a failure.
    ModalAnswers none({});
    // The job leaves its failed row and ends as a done one, so gone2.txt alone is still failed
    // afterwards.
    form->RetryButton->click();
    ASSERT_TRUE(
        WaitFor([&] { return FinishedNames(TJobState::Done).contains("gone1.txt"); }, 5000));
    ASSERT_TRUE(WaitFor([&] { return !form->Transferring(); }, 5000));
    // Gives a box that comes late a moment to show while the answers above are still watching.
    QTest::qWait(100);
  }
  EXPECT_EQ(ReadWholeFile(Local("gone1.txt")), "back!");
  EXPECT_EQ(FinishedNames(TJobState::Failed), QStringList{"gone2.txt"});
  std::filesystem::remove(Root->File("home/gone1.txt"));
}

TEST_F(QueueTwoAtOnceTest, TheStatusBarSumsUpAndTheStopKeysFollowTheirRules) {
  HeldServer server;
  BrowseAs(*form, server.Port());
  form->QueueDownloadsInto({{TFileKind::File, "a.bin", HeldServer::Total},
                            {TFileKind::File, "b.bin", HeldServer::Total},
                            {TFileKind::File, "c.bin", HeldServer::Total}},
                           Downloads);
  // The speed depends on the machine, so the pattern takes whatever number stands there.
  const QRegularExpression twoAndOne("^2 running, 1 waiting, \\d+/kbs$");
  ASSERT_TRUE(WaitFor([&] { return twoAndOne.match(form->StatusText()).hasMatch(); }, 5000))
      << form->StatusText().toStdString();
  EXPECT_FALSE(form->TransferProgress->isVisible()) << "each row has its own bar";

  // F9 without a selection: the oldest running job; the waiting one starts.
  form->TriggerShortcut(form->MenuAction("Stop &Current Transfer"));
  // a.bin was queued first and so has run the longest. Its place goes to c.bin, which leaves b.bin
  // and c.bin running and nothing waiting.
  ASSERT_TRUE(
      WaitFor([&] { return FinishedNames(TJobState::Stopped) == QStringList{"a.bin"}; }, 5000));
  ASSERT_TRUE(
      WaitFor([&] { return Names(*form->QueueModel, TJobState::Running).size() == 2; }, 5000));
  EXPECT_TRUE(WaitingNames().isEmpty());

  // F9 with a running row selected stops that one.
  Select(form->QueueList, {"c.bin"});
  form->TriggerShortcut(form->MenuAction("Stop &Current Transfer"));
  // a.bin is in the list of stopped jobs already, so the wait asks for c.bin among them and not
  // for an exact list.
  ASSERT_TRUE(WaitFor([&] { return FinishedNames(TJobState::Stopped).contains("c.bin"); }, 5000));
  EXPECT_EQ(QueueNames(), QStringList{"b.bin"});

  // Ctrl+F9: every waiting row goes, every running job stops.
  form->QueueDownloadsInto({{TFileKind::File, "d.bin", HeldServer::Total},
                            {TFileKind::File, "e.bin", HeldServer::Total}},
                           Downloads);
  // b.bin still runs, d.bin takes the free place and e.bin waits, which gives the same summary as
  // before.
  ASSERT_TRUE(WaitFor([&] { return twoAndOne.match(form->StatusText()).hasMatch(); }, 5000))
      << form->StatusText().toStdString();
  form->TriggerShortcut(form->MenuAction("Stop &All Transfers"));
  ASSERT_TRUE(WaitFor([&] { return !form->Transferring(); }, 5000));
  form->RefreshQueueView();
  EXPECT_TRUE(QueueNames().isEmpty());
  QStringList stopped = FinishedNames(TJobState::Stopped);
  stopped.sort();
  // The running jobs were interrupted and are kept as stopped, while e.bin had not started and is
  // dropped. The list is sorted first, as jobs stopped together can end in either order.
  EXPECT_EQ(stopped, (QStringList{"a.bin", "b.bin", "c.bin", "d.bin"}))
      << "the waiting e.bin leaves no trace";
  EXPECT_EQ(FinishedNames().size(), 4);
  Select(form->FinishedList, {"b.bin"});
  EXPECT_TRUE(form->RetryButton->isEnabled()) << "a stopped job can be retried";
}

// Closing keeps the queue, without its password, in the settings folder;
// the next start shows it waiting, and only "Start &Queue" runs it, asking
// for the named login's password once.
TEST_F(QueueTest, TheQueueIsKeptForTheNextStartAndWaitsForStartQueue) {
  Connect();
  HoldWorkerAtErrorBox();
  QueueDownload({TFileKind::File, "x.txt", 2}, Downloads + "/x.txt");
  QueueDownload({TFileKind::File, "y.txt", 3}, Downloads + "/y.txt");
  {
    // "Yes" has to end the held worker too. No one presses OK in its error box, so the window must
    // let it go by itself.
    ModalAnswers watch({[](QWidget* box) { PressButton(box, "Yes"); }});
    form->close();
    ASSERT_TRUE(watch.Seen());
  }
  ASSERT_FALSE(form->isVisible());
  EXPECT_EQ(WorkerErrorBox(), nullptr) << "closing lets the worker at its box go";
  // The window is closed but not yet destroyed, so it can still be asked for the name of its queue
  // file.
  const QString kept = form->QueueFileName();
  EXPECT_EQ(QFileInfo(kept).absolutePath(), QFileInfo(QString::fromStdString(ini)).absolutePath());
  ASSERT_TRUE(QFile::exists(kept));
  EXPECT_EQ(ReadWholeFile(kept.toStdString()).find("secret"), std::string::npos)
      << "never a password";

  // Makes a new window on the same settings file, which is how it finds the queue kept beside it.
  StartForm();
  form->RefreshQueueView();
  QStringList waiting = WaitingNames();
  // Sorted, as this check is about which jobs were kept. missing.txt is one of them although it
  // had been running when the window closed.
  waiting.sort();
  EXPECT_EQ(waiting, (QStringList{"missing.txt", "x.txt", "y.txt"}));
  // Gives a job that started by itself time to do so before the check; x.txt must not be on the
  // disk either.
  QTest::qWait(300);
  EXPECT_EQ(form->RunningTransfers(), 0) << "nothing starts by itself";
  EXPECT_FALSE(QFile::exists(QString::fromStdString(Local("x.txt"))));

  QString asked;
  {
    // Two windows are expected in this order: the password dialog when the queue starts, then the
    // error box of missing.txt. One password serves all three jobs, so a second question would not
    // match the steps.
    ModalAnswers watch(
        {[&](QWidget* dialog) {
           asked = dialog->findChild<QLabel*>() ? dialog->findChild<QLabel*>()->text() : "";
           auto* edit = dialog->findChild<QLineEdit*>();
           ASSERT_NE(edit, nullptr);
           EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
           edit->setText(Password);
           static_cast<QDialog*>(dialog)->accept();
         },
         [](QWidget* box) {
           EXPECT_EQ(MessageBoxText(box),
                     "Error downloading 'missing.txt'\n\nNo such file or directory.");
           PressButton(box, "OK");
         }},
        ModalAnswers::Extras::Fail);
    form->TriggerShortcut(form->MenuAction("Start &Queue"));
    ASSERT_TRUE(WaitFor(
        [&] {
          // Both conditions are needed: y.txt exists when the last job has come that far, and two
          // answers mean that the password and the error box have both been dealt with.
          return QFile::exists(QString::fromStdString(Local("y.txt"))) && watch.Answered() == 2;
        },
        8000));
  }
  EXPECT_EQ(asked,
            QString("Password of alice on 127.0.0.1:%1 for the queued transfers:").arg(Port));
  ASSERT_TRUE(WaitFor([&] { return !form->Transferring(); }, 5000));
  EXPECT_EQ(ReadWholeFile(Local("x.txt")), "ex");
  EXPECT_EQ(ReadWholeFile(Local("y.txt")), "why");
}

// A queue file that cannot be read is kept aside and reported; the window
// starts with an empty queue.
TEST_F(QueueTest, AnUnreadableQueueFileIsReportedAndKeptAside) {
  // Closed before the file is written, because a window keeps its queue when it closes and could
  // otherwise replace the content put there for this test.
  form->close();
  // The length of 16 takes in the NUL at the end, which a plain literal would drop: two control
  // bytes, 12 characters of text with the leading space, the line feed and the NUL.
  WriteWholeFile(form->QueueFileName().toStdString(), std::string("\x01\x02 not a queue\n\0", 16));
  QString error;
  {
    // Set up before StartForm, since the report appears while the window starts.
    ModalAnswers watch({[&](QWidget* box) {
      error = MessageBoxText(box);
      PressButton(box, "OK");
    }});
    StartForm();
    EXPECT_TRUE(watch.Seen());
  }
  EXPECT_TRUE(error.contains("quillfen-client.queue.unreadable")) << error.toStdString();
  // The start goes on after the report, with a usable window whose queue is empty.
  EXPECT_EQ(form->QueueModel->rowCount(), 0);
  // The copy is compared byte for byte, the control characters and the NUL included.
  EXPECT_EQ(ReadWholeFile(form->QueueFileName().toStdString() + ".unreadable"),
            std::string("\x01\x02 not a queue\n\0", 16))
      << "kept aside, never wiped";
}

} // namespace
