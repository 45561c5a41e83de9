#pragma once

#include "net/FtpLogin.h"
#include "net/TlsSettings.h"
#include "queue/QueueItem.h"
#include "queue/QueueNotify.h"
#include "queue/TransferPolicy.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

class TFTPSocket;
class TFolderJob;
class TJobRunner;
class TServerHints;

// Skipped: its target was there already and its answer left the file alone.
enum class TJobState { Waiting, Running, Done, Failed, Stopped, Skipped };

// A snapshot of one job, for the window's model.
struct TJobView {
  TJobId Id = 0;
  uint64_t Batch = 0;
  TQueueItem Item;
  TJobState State = TJobState::Waiting;
  uint64_t BytesDone = 0;
  uint64_t BytesTotal = 0;
  // Bytes per second while it runs.
  double Rate = 0;
  // "Retrying in 5 s, try 2 of 3", the end text, the failure's first line...
  std::string Status;
  // Tries started so far (a try the server refused for too many connections
  // does not count).
  int Tries = 0;
  // Restored from the queue file: waits until SetHeld(false).
  bool Held = false;
  // A folder job's entries left out ("pub/x: a link, not followed") and
  // folders it could not make, once it has ended.
  std::vector<std::string> LeftOut{};
  // Done and found equal to the server's checksum by this algorithm ("SHA-256").
  std::string VerifiedBy;
};

// The queue's rows as they stand at Revision: both lists' jobs in order, and
// the views of the rows that changed since the revision asked about (with the
// running ones, whose bytes move on without a revision), or of every row.
struct TQueueRows {
  uint64_t Revision = 0;
  std::vector<TJobId> JobIds;
  std::vector<TJobId> FinishedIds;
  std::vector<TJobView> Views;
};

// The transfer engine: jobs with identities and states, run by a pool of
// worker threads (up to Slots at once, started as needed and kept), each job
// on a connection of its login: a parked one when there is one, else a fresh
// log-in. The workers take the next job themselves; the window only reads
// snapshots and hears notifications, each naming its job. With one slot it
// behaves as a single worker would: one text per step, an error box per failed job
// before the next one starts.
class TTransferQueue {
public:
  static constexpr int MaxSlots = 10;
  // A transient failure is tried this many times in all.
  static constexpr int MaxTries = 3;

  // `window` may be null (benchmarks, tests): nothing is posted. Its
  // PostQueueNotify may be called with the engine's lock held: it must only
  // queue the message, never call back into the engine.
  explicit TTransferQueue(TQueueWindow* window);
  // Stops every running job, joins the workers and says quit on the parked
  // connections. A worker waiting in ShowErrorAndWait holds this up until the
  // window lets it go.
  ~TTransferQueue();
  TTransferQueue(const TTransferQueue&) = delete;
  TTransferQueue& operator=(const TTransferQueue&) = delete;

  // "Options"/"Transfers": 1 to 10 (clamped); also the most connections per login.
  void SetSlots(int n);
  int Slots() const;
  // The jobs of one command form a batch; their ids, in order.
  std::vector<TJobId> AddBatch(std::vector<TQueueItem> items);
  // Held jobs wait (a restored queue waits for "Start Queue"); false lets
  // every held job go, true holds every waiting one.
  void SetHeld(bool held);
  // A running job stops (it ends as stopped); a waiting one ends as stopped at once.
  void Stop(TJobId id);
  // Drops every waiting job and stops every running one.
  void StopAll();
  // Waiting jobs only; others are left as they are.
  void Remove(const std::vector<TJobId>& ids);
  // Waiting jobs among `ids` go before (or after) every other job, in the
  // order they had; running and finished ones stay where they are.
  void Move(const std::vector<TJobId>& ids, bool toTop);
  // A failed or stopped job waits again, at the end of the queue, with no tries.
  void Retry(TJobId id);
  void ClearFinished();

  // Waiting and running jobs, in queue order.
  std::vector<TJobView> Jobs() const;
  // Done, skipped, failed and stopped jobs, in the order they ended.
  std::vector<TJobView> Finished() const;
  // Moves on at every change: a view repaints only when it has moved.
  uint64_t Revision() const { return FRevision; }
  // What a view that showed revision `seen` needs to show the lists now; 0
  // asks for every row.
  TQueueRows RowsSince(uint64_t seen) const;
  int RunningCount() const;
  int WaitingCount() const;
  // Bytes per second of the running jobs together.
  double TotalRate() const;
  // Nothing runs and nothing waits but held jobs.
  bool Idle() const;

  // Writes the waiting, running, failed and stopped jobs, never a password.
  void SaveTo(const std::string& path) const;
  // Adds the jobs of a file written by SaveTo as held waiting jobs of one
  // batch; a missing file adds nothing. A file that cannot be read is
  // renamed to "<path>.unreadable" (or "-2", "-3", ... when that is taken),
  // never removed, and an Exception says so.
  void LoadFrom(const std::string& path);

  // The browsing connection's login (none when not connected): a server
  // that refuses the engine's only connection beside it is named in the log.
  void SetBrowsingLogin(std::optional<TFtpLogin> login);
  // The password of a named login's waiting jobs that have none (a restored
  // queue), and of its later ones; they are not asked for it then.
  void SetPassword(const TFtpLogin& login, const std::string& password);
  // The password for anonymous jobs restored from now on (the user's e-mail address).
  void SetAnonymousPassword(const std::string& password);
  // The file-exists answers, kept times and verification of the jobs that start from now.
  void SetPolicy(const TTransferPolicy& policy);
  TTransferPolicy Policy() const;
  // The connections' response time-out (16 s; tests use less).
  void SetResponseTimeout(uint32_t seconds);
  // How new connections check TLS peers.
  void SetTlsSettings(TTlsSettings settings);
  // What the connections learn of a login's server and share (the program's
  // one memory unless set; none: every connection asks afresh).
  void SetServerHints(TServerHints* hints);
  // The wait before a transient failure is tried again (5 s; tests use less).
  void SetRetryDelay(std::chrono::milliseconds delay);
  // The most connections the engine now opens to the login's server at once.
  int LoginLimit(const TFtpLogin& login) const;
  // At most `n` transfers at once with the login's server whatever Slots says
  // (a site's own setting); 0 lifts it.
  void SetLoginCeiling(const TFtpLogin& login, int n);
  // Parked connections of the login.
  int ParkedCount(const TFtpLogin& login) const;

private:
  struct TJob;
  struct TParked {
    std::unique_ptr<TFTPSocket> Conn;
  };
  enum class TOutcome { Done, Skipped, Stopped, Failed, Retry, Capped };
  using TClock = std::chrono::steady_clock;
  using TLock = std::unique_lock<std::mutex>;

  void WorkerLoop();
  // The next job that may start now, or none; with FMutex held.
  TJob* PickJob(TClock::time_point now, std::vector<std::unique_ptr<TFTPSocket>>& closing);
  bool MayStart(const TJob& job, std::vector<std::unique_ptr<TFTPSocket>>& closing);
  // The earliest time a waiting job's retry falls due, if any.
  std::optional<TClock::time_point> NextRetry() const;
  // Marks the job running; its login's parked connection, if any.
  std::unique_ptr<TFTPSocket> StartJob(TJob& job);
  void RunJob(TJob& job, std::unique_ptr<TFTPSocket> parked);
  bool FillPassword(TQueueItem& item);
  // With FMutex held.
  void NotePassword(const std::string& key, const std::string& password);
  TOutcome Judge(TJob& job, const TJobRunner& runner, const std::exception_ptr& failure,
                 std::string& message);
  // `folder`: a folder job's walk, none for a file job.
  void Finish(TJob& job, TOutcome outcome, const std::string& message, TJobRunner& runner,
              const TFolderJob* folder);
  // A running folder job's file jobs of one folder join its batch after the
  // batch's last job, so they go before later batches; none once the job is
  // stopped, nor for a folder it has queued before.
  void AddToBatch(TJob& job, const std::string& folder, std::vector<TQueueItem> items);
  // `ending`: the job whose connection it was; it holds none from now.
  void ParkOrDrop(std::unique_ptr<TFTPSocket> conn, TJob& ending);
  std::unique_ptr<TFTPSocket> TakeParked(const TFtpLogin& login);
  std::unique_ptr<TFTPSocket> TakeParkedLocked(const TFtpLogin& login);
  // With FMutex held: the connections the login's server holds from us.
  int RunningFor(const std::string& key) const;
  int ParkedFor(const std::string& key) const;
  int LimitFor(const std::string& key) const;
  void LowerLimit(TJob& job);
  // Called without FMutex: the file system is asked outside it. With
  // `keepExisting`, a plain file under the wanted name is kept for the job's
  // answer to a taken target to settle (not when that answer is Rename).
  void ChooseLocalName(TJob& job, bool keepExisting);
  // A download gives up its local name for a free one beside it.
  void RenameLocal(TJob& job, TQueueItem& item);
  // The runner gave the job other names, or its answer for a taken target.
  void NoteItem(TJob& job, const TQueueItem& changed);
  // With FMutex held: the answer in force for a taken target of the job.
  TExistsAnswer ExistsAnswerOf(const TJob& job) const;
  // One question at a time; the batch's remembered answer when it has one.
  TExistsAnswer AskExists(TJob& job, const TExistsQuestion& question);
  // The end text of a job that ended well, or was skipped; with FMutex held.
  std::string DoneText(const TJob& job, const TJobRunner& runner, uint64_t moved,
                       uint32_t spent) const;
  void EnsureWorkers();
  // Any row may have changed, or the lists' order: with FMutex held.
  void Changed() { FAllChanged = ++FRevision; }
  // Only this job's row changed: with FMutex held.
  void Changed(TJob& job);
  void Post(TQueueNotify message);
  void PostStatus(const TJob& job, const std::string& text, bool progress);
  std::list<std::unique_ptr<TJob>>::iterator FindJob(TJobId id);
  // Moves a job from the queue to the finished list; with FMutex held.
  void MoveToFinished(TJob& job);
  void EndBatchIfDone(uint64_t batch);
  // Appends a waiting job; with FMutex held.
  TJobId AppendJob(TQueueItem item, uint64_t batch, bool held);
  // Puts a waiting job before `where`; with FMutex held.
  TJobId InsertJob(std::list<std::unique_ptr<TJob>>::iterator where, TQueueItem item,
                   uint64_t batch, bool held);

  TQueueWindow* FWindow;
  mutable std::mutex FMutex;
  std::condition_variable FWake;
  std::vector<std::thread> FWorkers;
  std::list<std::unique_ptr<TJob>> FJobs;
  std::vector<std::unique_ptr<TJob>> FFinished;
  std::vector<TParked> FParked;
  // Lowered limits by login (server, port and user); missing means Slots.
  std::map<std::string, int> FLimits;
  // Jobs that hold a connection (or are about to), by login.
  std::map<std::string, int> FHolding;
  // The local names running downloads write to.
  std::multiset<std::string> FWriting;
  // Counts the names let go from FWriting, so a name chosen without the lock
  // is known to be chosen again when one went meanwhile.
  uint64_t FNamesFreed = 0;
  // Ceilings set by SetLoginCeiling, by the same key.
  std::map<std::string, int> FCeilings;
  std::map<std::string, std::string> FPasswords;
  std::optional<TFtpLogin> FBrowsing;
  std::string FAnonymousPassword;
  TTlsSettings FTls;
  TTransferPolicy FPolicy;
  // "Apply to the rest of this batch": the answer by batch, until it ends.
  std::map<uint64_t, TExistsAnswer> FBatchAnswers;
  // A worker is asking the user about a taken target; the others wait for
  // FAskFree (or their stop) before they ask.
  bool FAsking = false;
  std::condition_variable FAskFree;
  TServerHints* FHints = nullptr;
  uint32_t FResponseTimeout = 16;
  std::chrono::milliseconds FRetryDelay{5000};
  int FSlots = 2;
  // Workers busy with a job (running, or showing its error box).
  int FBusy = 0;
  TJobId FNextId = 1;
  uint64_t FNextBatch = 1;
  std::atomic<bool> FShutdown{false};
  std::atomic<uint64_t> FRevision{1};
  // The last revision that changed rows without saying which.
  uint64_t FAllChanged = 1;
};
