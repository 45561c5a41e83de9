/*
 * Runs queued transfers on a set of worker threads, reusing idle connections and keeping within
 * what a server allows one user. A job starts as Waiting in FJobs; WorkerLoop picks it, RunJob
 * carries it out, Judge names the outcome, and Finish either puts it back to waiting or moves it
 * to FFinished. FMutex guards the lists, counters and settings, and is released for transfers,
 * questions to the user and closing connections. Idle workers sleep on FWake, so a change that may
 * let a job start has to notify it; jobs waiting to ask a question sleep on FAskFree.
 */
#include "queue/TransferQueue.h"

#include "net/ErrorReport.h"
#include "net/FTPSocket.h"
#include "net/NetLog.h"
#include "net/ServerHints.h"
#include "net/ServerRefusal.h"
#include "net/TextTokens.h"
#include "platform/Exception.h"
#include "platform/FileUtils.h"
#include "queue/ExistsCheck.h"
#include "queue/FolderJob.h"
#include "queue/JobRunner.h"
#include "queue/QueueFile.h"
#include "queue/TransferProgress.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

// One queued transfer with the state the engine keeps beside its visible view. It is held by
// pointer and changes lists without being copied, so a worker's reference stays good while its job
// is moved about.
struct TTransferQueue::TJob {
  TJobView View;
  // A retry waits until then.
  TClock::time_point NotBefore{};
  // Atomic, as the running job reads it without the lock.
  std::atomic<bool> Stop{false};
  // Holds a connection of its login, or is about to: from its start until
  // its connection is parked or dropped.
  bool Holds = false;
  // The running try's bytes, at every block; read by the snapshots.
  std::atomic<uint64_t> LiveBytes{0};
  // The revision of its row's last change.
  uint64_t Stamp = 0;
  // The remote name it was queued with: an upload may be saved under another.
  std::string QueuedName;
};

namespace {

// Connections are counted per server and user: the server's cap does not
// care how the data connections are made.
std::string CapKey(const TFtpLogin& login) {
  // Line ends keep the parts apart. Mode, encryption and password are left out, so logins that
  // differ just in these share one count, though they cannot share a connection.
  return login.Host + '\n' + std::to_string(login.Port) + '\n' + login.User;
}

// What a server says when it takes no more sessions from us.
bool SaysTooMany(const std::string& text) {
  std::string lower = text;
  // Going through unsigned char keeps tolower defined for bytes above 127.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower.find("too many") != std::string::npos;
}

// A refusal of one more session: 421 (at the greeting, or anywhere in the
// log-in), or a 530 that says there are too many connections or users.
bool IsCapRefusal(const TServerRefusal& refusal) {
  // A 530 is also the answer to a wrong password, so its text has to decide.
  return refusal.Code() == 421 || (refusal.Code() == 530 && SaysTooMany(refusal.Reply()));
}

// Lost, reset, timed out, or a reply that says "try again later".
bool IsTransient(const std::exception_ptr& failure) {
  // Thrown again just to sort it by its type; nothing leaves this function.
  try {
    std::rethrow_exception(failure);
  } catch (const TConnectionFailure&) {
    return true;
  } catch (const TServerRefusal& refusal) {
    return refusal.Code() == 421 || refusal.Code() == 425 || refusal.Code() == 426;
  } catch (...) {
    return false;
  }
}

std::string RetryText(std::chrono::milliseconds delay, int nextTry) {
  // Rounded up, so a short delay is not shown as 0: 200 ms gives 1 s and 1500 ms gives 2 s.
  const long long seconds = (delay.count() + 999) / 1000;
  return "Retrying in " + std::to_string(seconds) + " s, try " + std::to_string(nextTry) + " of " +
         std::to_string(TTransferQueue::MaxTries);
}

bool PathTaken(const std::string& path) {
  struct stat info {};
  // A dangling link takes its name as much as a file does.
  return ::lstat(path.c_str(), &info) == 0;
}

} // namespace

TTransferQueue::TTransferQueue(TQueueWindow* window)
    : FWindow(window), FHints(&ProcessServerHints()) {}

// Running jobs are told to stop and then waited for, so this returns once the last worker has
// ended.
TTransferQueue::~TTransferQueue() {
  {
    std::lock_guard hold(FMutex);
    FShutdown = true;
    for (auto& job : FJobs)
      job->Stop = true;
  }
  // Both conditions need waking: a worker without a job sleeps on one, a job waiting to ask on the
  // other, and a sleeper left behind would block the join.
  FWake.notify_all();
  FAskFree.notify_all();
  for (std::thread& worker : FWorkers)
    worker.join();
  // The workers are gone, so the list needs no lock any more.
  for (TParked& parked : FParked)
    parked.Conn->Close();
}

void TTransferQueue::SetSlots(int n) {
  {
    std::lock_guard hold(FMutex);
    FSlots = std::clamp(n, 1, MaxSlots);
    // Learned limits are cut to the new number but not raised with it; they grow again as jobs
    // succeed.
    for (auto& [key, limit] : FLimits)
      limit = std::min(limit, FSlots);
    // Fewer slots end no thread: PickJob gives the extra workers nothing to do.
    EnsureWorkers();
    Changed();
  }
  FWake.notify_all();
}

int TTransferQueue::Slots() const {
  std::lock_guard hold(FMutex);
  return FSlots;
}

std::vector<TJobId> TTransferQueue::AddBatch(std::vector<TQueueItem> items) {
  std::vector<TJobId> ids;
  {
    std::lock_guard hold(FMutex);
    // One number for the whole call: the jobs share its end message and an answer given for the
    // batch.
    const uint64_t batch = FNextBatch++;
    for (TQueueItem& item : items)
      ids.push_back(AppendJob(std::move(item), batch, false));
    EnsureWorkers();
    Changed();
  }
  FWake.notify_all();
  return ids;
}

TJobId TTransferQueue::AppendJob(TQueueItem item, uint64_t batch, bool held) {
  return InsertJob(FJobs.end(), std::move(item), batch, held);
}

// Call with the lock held, and wake the workers after releasing it.
TJobId TTransferQueue::InsertJob(std::list<std::unique_ptr<TJob>>::iterator where, TQueueItem item,
                                 uint64_t batch, bool held) {
  auto job = std::make_unique<TJob>();
  job->View.Id = FNextId++;
  job->View.Batch = batch;
  job->View.BytesTotal = item.Size;
  // Taken before the item is moved into the view, as the move empties it.
  job->QueuedName = item.RemoteName;
  job->View.Item = std::move(item);
  job->View.Held = held;
  return (*FJobs.insert(where, std::move(job)))->View.Id;
}

// Called on the folder job's own worker with the files of one folder. They go in behind the last
// job of the same batch, so they run ahead of batches queued later.
void TTransferQueue::AddToBatch(TJob& job, const std::string& folder,
                                std::vector<TQueueItem> items) {
  {
    std::lock_guard hold(FMutex);
    // A later try, or the job restored, goes past the folders queued before.
    if (job.Stop || FShutdown || !job.View.Item.FoldersQueued.insert(folder).second)
      return;
    const uint64_t batch = job.View.Batch;
    // The folder job itself is there while it runs.
    auto last = std::find_if(FJobs.rbegin(), FJobs.rend(),
                             [&](const auto& entry) { return entry->View.Batch == batch; });
    // The base of a reverse iterator is the place just after the job it names. With batches 5, 5,
    // 7 new jobs go in before the 7, and inserting one after another at that place keeps their
    // order.
    auto where = last.base();
    for (TQueueItem& item : items)
      InsertJob(where, std::move(item), batch, false);
    EnsureWorkers();
    Changed();
  }
  FWake.notify_all();
}

// Touches waiting jobs alone; a running one goes on.
void TTransferQueue::SetHeld(bool held) {
  {
    std::lock_guard hold(FMutex);
    for (auto& job : FJobs)
      if (job->View.State == TJobState::Waiting)
        job->View.Held = held;
    // Restored jobs are added without starting threads, so letting them go may be the first need
    // for a worker.
    EnsureWorkers();
    Changed();
  }
  FWake.notify_all();
}

// Call with the lock held. Searches unfinished jobs only and gives the end of FJobs for an id it
// does not find.
std::list<std::unique_ptr<TTransferQueue::TJob>>::iterator TTransferQueue::FindJob(TJobId id) {
  return std::find_if(FJobs.begin(), FJobs.end(),
                      [id](const auto& job) { return job->View.Id == id; });
}

void TTransferQueue::Stop(TJobId id) {
  std::lock_guard hold(FMutex);
  auto it = FindJob(id);
  if (it == FJobs.end())
    return;
  TJob& job = **it;
  // A running job sees this flag and ends through Finish; a waiting one has no worker to do so and
  // is moved to the finished list here.
  job.Stop = true;
  if (job.View.State == TJobState::Waiting) {
    job.View.State = TJobState::Stopped;
    job.View.Status = "Stopped";
    MoveToFinished(job);
  }
  Changed();
  // A job waiting for its turn to ask goes at once.
  FAskFree.notify_all();
}

void TTransferQueue::StopAll() {
  std::lock_guard hold(FMutex);
  // Waiting jobs are dropped altogether, unlike in Stop, which keeps them in the finished list.
  // Running ones stay until their workers have ended them.
  for (auto it = FJobs.begin(); it != FJobs.end();) {
    (*it)->Stop = true;
    if ((*it)->View.State == TJobState::Waiting)
      it = FJobs.erase(it);
    else
      ++it;
  }
  Changed();
  FAskFree.notify_all();
}

void TTransferQueue::Remove(const std::vector<TJobId>& ids) {
  std::lock_guard hold(FMutex);
  // A running job is passed over even when named, as its worker still holds a reference to it.
  FJobs.remove_if([&](const auto& job) {
    return job->View.State == TJobState::Waiting &&
           std::find(ids.begin(), ids.end(), job->View.Id) != ids.end();
  });
  Changed();
}

// Running jobs keep their places. The moved ones keep their order in the queue, not that of `ids`:
// with 1 2 3 4 waiting, moving 4 and 2 to the top gives 2 4 1 3.
void TTransferQueue::Move(const std::vector<TJobId>& ids, bool toTop) {
  std::lock_guard hold(FMutex);
  std::list<std::unique_ptr<TJob>> moved;
  for (auto it = FJobs.begin(); it != FJobs.end();) {
    // Taken before the splice, after which `it` belongs to the other list.
    auto next = std::next(it);
    if ((*it)->View.State == TJobState::Waiting &&
        std::find(ids.begin(), ids.end(), (*it)->View.Id) != ids.end())
      moved.splice(moved.end(), FJobs, it);
    it = next;
  }
  FJobs.splice(toTop ? FJobs.begin() : FJobs.end(), moved);
  Changed();
}

// Puts a failed or stopped job at the end of the queue with a fresh count of tries. Its item is
// kept as it stands, so the next run knows the part file, the begun upload and an answer given
// earlier.
void TTransferQueue::Retry(TJobId id) {
  {
    std::lock_guard hold(FMutex);
    auto it = std::find_if(FFinished.begin(), FFinished.end(),
                           [id](const auto& job) { return job->View.Id == id; });
    if (it == FFinished.end() ||
        ((*it)->View.State != TJobState::Failed && (*it)->View.State != TJobState::Stopped))
      return;
    std::unique_ptr<TJob> job = std::move(*it);
    FFinished.erase(it);
    job->View.State = TJobState::Waiting;
    job->View.Tries = 0;
    job->View.BytesDone = 0;
    job->View.Rate = 0;
    job->View.Status.clear();
    job->View.LeftOut.clear();
    job->View.Held = false;
    job->NotBefore = {};
    job->Stop = false;
    // A new batch, since the old one may have reported its end already; an answer given for the
    // old batch does not carry over.
    job->View.Batch = FNextBatch++;
    FJobs.push_back(std::move(job));
    EnsureWorkers();
    Changed();
  }
  FWake.notify_all();
}

void TTransferQueue::ClearFinished() {
  std::lock_guard hold(FMutex);
  // Failed and stopped jobs go too, and with them the chance to retry or save them.
  FFinished.clear();
  Changed();
}

std::vector<TJobView> TTransferQueue::Jobs() const {
  std::lock_guard hold(FMutex);
  std::vector<TJobView> views;
  views.reserve(FJobs.size());
  for (const auto& job : FJobs) {
    views.push_back(job->View);
    // LiveBytes moves with each block, the view's count with the status texts; the larger is the
    // fresher one.
    if (job->View.State == TJobState::Running)
      views.back().BytesDone = std::max(job->View.BytesDone, job->LiveBytes.load());
  }
  return views;
}

std::vector<TJobView> TTransferQueue::Finished() const {
  std::lock_guard hold(FMutex);
  std::vector<TJobView> views;
  views.reserve(FFinished.size());
  for (const auto& job : FFinished)
    views.push_back(job->View);
  return views;
}

// Gives a caller what changed since the revision it last saw. The ids list both queues in full, so
// order and removals show, while views are sent just for rows that need redrawing. After revision
// 7 a job stamped 9 is sent and one stamped 5 is not.
TQueueRows TTransferQueue::RowsSince(uint64_t seen) const {
  std::lock_guard hold(FMutex);
  TQueueRows rows;
  rows.Revision = FRevision;
  const bool all = seen < FAllChanged;
  rows.JobIds.reserve(FJobs.size());
  for (const auto& job : FJobs) {
    rows.JobIds.push_back(job->View.Id);
    // A running job is sent regardless of its stamp, because LiveBytes grows without a new
    // revision.
    if (all || job->Stamp > seen || job->View.State == TJobState::Running) {
      rows.Views.push_back(job->View);
      if (job->View.State == TJobState::Running)
        rows.Views.back().BytesDone = std::max(job->View.BytesDone, job->LiveBytes.load());
    }
  }
  rows.FinishedIds.reserve(FFinished.size());
  for (const auto& job : FFinished) {
    rows.FinishedIds.push_back(job->View.Id);
    if (all || job->Stamp > seen)
      rows.Views.push_back(job->View);
  }
  return rows;
}

void TTransferQueue::Changed(TJob& job) {
  // The revision goes up first, so this stamp is above the revision of any earlier snapshot and
  // the row is picked up next time.
  job.Stamp = ++FRevision;
}

int TTransferQueue::RunningCount() const {
  std::lock_guard hold(FMutex);
  return static_cast<int>(std::count_if(FJobs.begin(), FJobs.end(), [](const auto& job) {
    return job->View.State == TJobState::Running;
  }));
}

int TTransferQueue::WaitingCount() const {
  std::lock_guard hold(FMutex);
  return static_cast<int>(std::count_if(FJobs.begin(), FJobs.end(), [](const auto& job) {
    return job->View.State == TJobState::Waiting;
  }));
}

double TTransferQueue::TotalRate() const {
  std::lock_guard hold(FMutex);
  double rate = 0;
  for (const auto& job : FJobs)
    if (job->View.State == TJobState::Running)
      rate += job->View.Rate;
  return rate;
}

bool TTransferQueue::Idle() const {
  std::lock_guard hold(FMutex);
  // Held jobs do not count as work, as they start only when let go; a job waiting for its next try
  // does.
  return FBusy == 0 && std::none_of(FJobs.begin(), FJobs.end(), [](const auto& job) {
           return job->View.State == TJobState::Running || !job->View.Held;
         });
}

void TTransferQueue::SetBrowsingLogin(std::optional<TFtpLogin> login) {
  std::lock_guard hold(FMutex);
  // Used by Judge to explain a refusal in the log; it takes no place out of the login's limit.
  FBrowsing = std::move(login);
}

void TTransferQueue::SetPassword(const TFtpLogin& login, const std::string& password) {
  std::lock_guard hold(FMutex);
  NotePassword(CapKey(login), password);
}

// Call with the lock held. A job that has a password of its own keeps it.
void TTransferQueue::NotePassword(const std::string& key, const std::string& password) {
  // Remembered even when no job waits for it, so FillPassword finds it for jobs added later.
  FPasswords[key] = password;
  // The login's waiting jobs have it now: they can share its parked connection.
  for (auto& job : FJobs)
    if (job->View.State == TJobState::Waiting && CapKey(job->View.Item.Login) == key &&
        job->View.Item.Login.Kind == TLoginKind::Named && job->View.Item.Login.Password.empty())
      job->View.Item.Login.Password = password;
}

void TTransferQueue::SetAnonymousPassword(const std::string& password) {
  std::lock_guard hold(FMutex);
  // LoadFrom copies this into the anonymous jobs it restores; another anonymous job without a
  // password takes it when it runs.
  FAnonymousPassword = password;
}

void TTransferQueue::SetResponseTimeout(uint32_t seconds) {
  std::lock_guard hold(FMutex);
  // RunJob copies this when a job starts, so a job under way keeps the old value.
  FResponseTimeout = seconds;
}

void TTransferQueue::SetTlsSettings(TTlsSettings settings) {
  std::lock_guard hold(FMutex);
  FTls = std::move(settings);
}

void TTransferQueue::SetPolicy(const TTransferPolicy& policy) {
  std::lock_guard hold(FMutex);
  FPolicy = policy;
}

TTransferPolicy TTransferQueue::Policy() const {
  std::lock_guard hold(FMutex);
  return FPolicy;
}

void TTransferQueue::SetServerHints(TServerHints* hints) {
  std::lock_guard hold(FMutex);
  // Running jobs are handed this pointer, so the hints must outlive them.
  FHints = hints;
}

void TTransferQueue::SetRetryDelay(std::chrono::milliseconds delay) {
  std::lock_guard hold(FMutex);
  // Applies to retries decided from now on; a job already waiting keeps its time.
  FRetryDelay = delay;
}

int TTransferQueue::LoginLimit(const TFtpLogin& login) const {
  std::lock_guard hold(FMutex);
  return LimitFor(CapKey(login));
}

// Sets an upper bound apart from the limit learned from refusals; zero or less takes it away. A
// lower one stops no running job, it just keeps new ones from starting.
void TTransferQueue::SetLoginCeiling(const TFtpLogin& login, int n) {
  {
    std::lock_guard hold(FMutex);
    if (n <= 0)
      FCeilings.erase(CapKey(login));
    else
      FCeilings[CapKey(login)] = std::min(n, MaxSlots);
    Changed();
  }
  FWake.notify_all();
}

int TTransferQueue::ParkedCount(const TFtpLogin& login) const {
  std::lock_guard hold(FMutex);
  // Compares whole logins, whereas ParkedFor counts by server and user.
  return static_cast<int>(std::count_if(FParked.begin(), FParked.end(),
                                        [&](const TParked& p) { return p.Conn->Login == login; }));
}

// --- Persistence ---

void TTransferQueue::SaveTo(const std::string& path) const {
  // Copied under the lock and written after it, so a slow disk does not hold up the workers.
  std::vector<TQueueItem> items;
  {
    std::lock_guard hold(FMutex);
    // Running jobs are saved as well, then the failed and stopped ones; done and skipped jobs are
    // left out.
    for (const auto& job : FJobs)
      items.push_back(job->View.Item);
    for (const auto& job : FFinished)
      if (job->View.State == TJobState::Failed || job->View.State == TJobState::Stopped)
        items.push_back(job->View.Item);
  }
  WriteQueueFile(path, items);
}

void TTransferQueue::LoadFrom(const std::string& path) {
  // Read before the lock is taken; if this throws, the queue is as it was.
  std::vector<TQueueItem> items = ReadQueueFile(path);
  if (items.empty())
    return;
  {
    std::lock_guard hold(FMutex);
    const uint64_t batch = FNextBatch++;
    for (TQueueItem& item : items) {
      if (item.Login.Kind == TLoginKind::Anonymous)
        item.Login.Password = FAnonymousPassword;
      // Restored jobs are held and share one batch. Nothing can start before SetHeld lets them go,
      // so no worker is woken here.
      AppendJob(std::move(item), batch, true);
    }
    Changed();
  }
}

// --- The workers ---

void TTransferQueue::EnsureWorkers() {
  // Threads are added up to the number of slots and kept until the end. None may start after
  // shutdown begins, as the destructor goes through FWorkers without the lock.
  while (static_cast<int>(FWorkers.size()) < FSlots && !FShutdown)
    FWorkers.emplace_back([this] { WorkerLoop(); });
}

std::optional<TTransferQueue::TClock::time_point> TTransferQueue::NextRetry() const {
  // Finds the earliest retry time. A default NotBefore means the job is not waiting for a time but
  // for a slot or a connection, and a notify tells of those.
  std::optional<TClock::time_point> next;
  for (const auto& job : FJobs)
    if (job->View.State == TJobState::Waiting && !job->View.Held &&
        job->NotBefore != TClock::time_point{})
      if (!next || job->NotBefore < *next)
        next = job->NotBefore;
  return next;
}

int TTransferQueue::RunningFor(const std::string& key) const {
  auto it = FHolding.find(key);
  // ParkOrDrop erases a count that reaches zero, so a login without an entry has no job holding a
  // connection.
  return it == FHolding.end() ? 0 : it->second;
}

int TTransferQueue::ParkedFor(const std::string& key) const {
  return static_cast<int>(std::count_if(FParked.begin(), FParked.end(), [&](const TParked& p) {
    return CapKey(p.Conn->Login) == key;
  }));
}

// Without a learned limit the number of slots counts. With 5 slots, a learned limit of 3 and a
// ceiling of 2, the result is 2.
int TTransferQueue::LimitFor(const std::string& key) const {
  auto it = FLimits.find(key);
  const int limit = it == FLimits.end() ? FSlots : it->second;
  auto ceiling = FCeilings.find(key);
  return ceiling == FCeilings.end() ? limit : std::min(limit, ceiling->second);
}

// Decides whether the job's login has room for one more connection, counting idle ones as well as
// those in use. A connection that must make way goes to `closing` for the caller to close without
// the lock.
bool TTransferQueue::MayStart(const TJob& job, std::vector<std::unique_ptr<TFTPSocket>>& closing) {
  const TFtpLogin& login = job.View.Item.Login;
  const std::string key = CapKey(login);
  const int running = RunningFor(key);
  const int limit = LimitFor(key);
  if (running >= limit)
    return false;
  const bool parkedSame = std::any_of(FParked.begin(), FParked.end(),
                                      [&](const TParked& p) { return p.Conn->Login == login; });
  // Reusing an idle connection adds none, so it is fine even when the total is at the limit.
  if (parkedSame || running + ParkedFor(key) < limit)
    return true;
  // Room only if an idle connection of the same server in another mode goes.
  auto other = std::find_if(FParked.begin(), FParked.end(),
                            [&](const TParked& p) { return CapKey(p.Conn->Login) == key; });
  // There is one to find: fewer run than the limit, yet running and parked together reach it, so
  // at least one is parked. With a limit of 2, one running and one parked in another mode, the
  // parked one goes and the job starts.
  closing.push_back(std::move(other->Conn));
  FParked.erase(other);
  return true;
}

// Takes the first waiting job that may start, so a job whose server is full does not hold back
// those behind it.
TTransferQueue::TJob* TTransferQueue::PickJob(TClock::time_point now,
                                              std::vector<std::unique_ptr<TFTPSocket>>& closing) {
  // Checked first, as there may be more workers than slots after the number was lowered.
  if (FBusy >= FSlots)
    return nullptr;
  for (auto& job : FJobs) {
    if (job->View.State != TJobState::Waiting || job->View.Held || job->NotBefore > now)
      continue;
    if (MayStart(*job, closing))
      return job.get();
  }
  return nullptr;
}

void TTransferQueue::WorkerLoop() {
  TLock lock(FMutex);
  while (!FShutdown) {
    std::vector<std::unique_ptr<TFTPSocket>> closing;
    TJob* job = PickJob(TClock::now(), closing);
    if (!closing.empty()) {
      lock.unlock();
      for (auto& conn : closing)
        conn->Close();
      lock.lock();
    }
    if (!job) {
      // Slots fewer than workers leave the extra ones here too.
      if (auto next = NextRetry())
        FWake.wait_until(lock, *next);
      else
        FWake.wait(lock);
      // Whatever woke it, the worker looks at the whole state again, so a wake-up with nothing to
      // do costs one pass.
      continue;
    }
    std::unique_ptr<TFTPSocket> parked = StartJob(*job);
    lock.unlock();
    // The job stays in FJobs while it runs, which keeps the reference good without the lock. It
    // must not be used after this call: once finished, it may be cleared by another thread.
    RunJob(*job, std::move(parked));
    lock.lock();
  }
}

// Call with the lock held: it claims the slot and the place at the server in one step. A null
// result means the job has to open its own connection.
std::unique_ptr<TFTPSocket> TTransferQueue::StartJob(TJob& job) {
  ++FBusy;
  job.Holds = true;
  // Counted before the connection exists, so two workers cannot both claim a login's last place.
  ++FHolding[CapKey(job.View.Item.Login)];
  job.View.State = TJobState::Running;
  job.NotBefore = {};
  // Counts the run that begins now, so it is 1 during the first try.
  ++job.View.Tries;
  job.View.BytesDone = 0;
  job.LiveBytes = 0;
  job.View.Rate = 0;
  job.View.Status.clear();
  Changed(job);
  // Taken now, so the connection never counts twice: parked and for the job.
  return TakeParkedLocked(job.View.Item.Login);
}

void TTransferQueue::ChooseLocalName(TJob& job, bool keepExisting) {
  // Never overwrite on a guess: the name is chosen when the transfer starts,
  // apart from the names the other running downloads write to. The file
  // system is asked without the lock; the choice stands if no other download
  // took the name or let one go meanwhile, else it is made again.
  std::unique_lock lock(FMutex);
  // A later try keeps the names of the first and goes on in its ".part".
  if (!job.View.Item.PartName.empty()) {
    // Finish takes one entry for this name out again, so this path has to put one in as well.
    FWriting.insert(job.View.Item.LocalName);
    return;
  }
  const std::string wanted = job.View.Item.LocalName;
  // Under Rename there is nothing to settle later, so a free name is sought at once even if a
  // plain file is there.
  keepExisting = keepExisting && ExistsAnswerOf(job) != TExistsAnswer::Rename;
  for (;;) {
    const std::multiset<std::string> writing = FWriting;
    // A raised counter shows that a name the search avoided may have come free in the meantime.
    const uint64_t freed = FNamesFreed;
    lock.unlock();
    // A name is taken by its ".part" too: another download's bytes to go on from.
    auto taken = [&](const std::string& path) {
      return writing.count(path) != 0 || PathTaken(path) || PathTaken(PartNameOf(path));
    };
    // With a limit of 255 a name of 250 characters still has room for the 5 of ".part"; one of 251
    // has not.
    const std::size_t most = MaxNameLength(ExtractFileDir(wanted));
    // Only a file of no other download's, with room for its ".part", is
    // left for the answer to settle.
    const bool keep = keepExisting && writing.count(wanted) == 0 && IsPlainFile(wanted) &&
                      !PathTaken(PartNameOf(wanted)) &&
                      ExtractFileName(wanted).size() + PartSuffix.size() <= most;
    std::string name = keep ? wanted : FreeFileName(wanted, taken, most);
    // A name as long as the disk takes has no room for ".part": it is
    // written under its own name, as a download that cannot go on later.
    const bool roomForPart = ExtractFileName(name).size() + PartSuffix.size() <= most;
    lock.lock();
    // Both tests are needed: one sees a name let go during the search, the other a name just
    // taken. If either fails, the search starts over from the wanted name.
    if (freed == FNamesFreed && FWriting.count(name) == 0) {
      FWriting.insert(name);
      job.View.Item.PartName = roomForPart ? PartNameOf(name) : std::string();
      job.View.Item.LocalName = std::move(name);
      Changed(job);
      return;
    }
  }
}

// Gives up the name the job holds and takes a free one instead, then brings the runner's copy into
// line with the row.
void TTransferQueue::RenameLocal(TJob& job, TQueueItem& item) {
  {
    std::lock_guard hold(FMutex);
    // Erasing by iterator removes one entry; erasing by value would also remove an equal one of
    // another job.
    FWriting.erase(FWriting.find(job.View.Item.LocalName));
    ++FNamesFreed;
    // ChooseLocalName returns early while a part name is set, so it has to go first.
    job.View.Item.PartName.clear();
  }
  ChooseLocalName(job, false);
  std::lock_guard hold(FMutex);
  item.LocalName = job.View.Item.LocalName;
  item.PartName = job.View.Item.PartName;
}

// The runner works on its own copy, and this brings its changes back to the row. Just these fields
// are copied, since others, such as the folders queued, are kept up to date on the row itself.
void TTransferQueue::NoteItem(TJob& job, const TQueueItem& changed) {
  std::lock_guard hold(FMutex);
  TQueueItem& row = job.View.Item;
  row.RemoteName = changed.RemoteName;
  row.LocalName = changed.LocalName;
  row.PartName = changed.PartName;
  row.WhenExists = changed.WhenExists;
  row.Replaces = changed.Replaces;
  Changed(job);
}

// The job's own answer comes before the policy for its direction. Call with the lock held.
TExistsAnswer TTransferQueue::ExistsAnswerOf(const TJob& job) const {
  const TQueueItem& item = job.View.Item;
  if (item.WhenExists)
    return *item.WhenExists;
  return item.IsDownload() ? FPolicy.DownloadExists : FPolicy.UploadExists;
}

// Asks about a target that exists, one question at a time across the workers. The batch's answer
// is looked up after the wait, as it may have been given to another job by then.
TExistsAnswer TTransferQueue::AskExists(TJob& job, const TExistsQuestion& question) {
  TLock lock(FMutex);
  job.View.Status = "Waiting for an answer: " + QuotedName(question.Name) + " exists already";
  Changed(job);
  FAskFree.wait(lock, [&] { return !FAsking || job.Stop || FShutdown; });
  // The answer hardly matters for a stopped job: Judge looks at the stop flag before it looks at a
  // skip.
  if (job.Stop || FShutdown)
    return TExistsAnswer::Skip;
  // Answered for the whole batch while this job waited its turn.
  if (auto it = FBatchAnswers.find(job.View.Batch); it != FBatchAnswers.end())
    return it->second;
  // Without a window nobody can answer, and the existing file is left alone.
  if (!FWindow)
    return TExistsAnswer::Skip;
  FAsking = true;
  // The user may take long; other jobs go on meanwhile, while FAsking keeps their questions back.
  lock.unlock();
  PostStatus(job, job.View.Status, false);
  const TExistsReply reply = FWindow->AskExists(question, job.Stop);
  lock.lock();
  FAsking = false;
  // The reply of a stopped job need not be the user's word, so it is not kept for the batch.
  if (reply.ApplyToBatch && !job.Stop)
    FBatchAnswers[job.View.Batch] = reply.Answer;
  // Wakes them all: jobs of this batch may now have their answer, and one of another batch may
  // take its turn.
  FAskFree.notify_all();
  return reply.Answer;
}

// Looks for a password in the item, then among those kept, and asks the user last. False means
// none was given.
bool TTransferQueue::FillPassword(TQueueItem& item) {
  if (!item.Login.Password.empty())
    return true;
  TLock lock(FMutex);
  if (item.Login.Kind == TLoginKind::Anonymous) {
    item.Login.Password = FAnonymousPassword;
    return true;
  }
  const std::string key = CapKey(item.Login);
  if (auto it = FPasswords.find(key); it != FPasswords.end()) {
    item.Login.Password = it->second;
    return true;
  }
  // Released while the user is asked, so other transfers go on.
  lock.unlock();
  std::string password;
  if (!FWindow || FShutdown || !FWindow->AskPassword(item.Login, password))
    return false;
  lock.lock();
  // Kept for the login, so its later jobs need not ask again.
  NotePassword(key, password);
  item.Login.Password = password;
  return true;
}

std::unique_ptr<TFTPSocket> TTransferQueue::TakeParked(const TFtpLogin& login) {
  std::lock_guard hold(FMutex);
  return TakeParkedLocked(login);
}

// Call with the lock held. The whole login has to match, not just server and user. The connection
// leaves the list at once, so no other job can take it; null when there is none.
std::unique_ptr<TFTPSocket> TTransferQueue::TakeParkedLocked(const TFtpLogin& login) {
  auto it = std::find_if(FParked.begin(), FParked.end(),
                         [&](const TParked& p) { return p.Conn->Login == login; });
  if (it == FParked.end())
    return nullptr;
  std::unique_ptr<TFTPSocket> conn = std::move(it->Conn);
  FParked.erase(it);
  return conn;
}

// Gives back the job's place at its server, then keeps the connection for later jobs or lets it
// go. A null connection is allowed and still frees the place.
void TTransferQueue::ParkOrDrop(std::unique_ptr<TFTPSocket> conn, TJob& ending) {
  std::unique_ptr<TFTPSocket> displaced;
  {
    std::lock_guard hold(FMutex);
    // The flag makes sure the place is given back once.
    if (ending.Holds) {
      ending.Holds = false;
      const std::string key = CapKey(ending.View.Item.Login);
      if (--FHolding[key] == 0)
        FHolding.erase(key);
    }
    // A closed connection (a reply that never came, a server that hung up)
    // is of no use to the next job, nor is any once the engine shuts down.
    if (!conn || !conn->Connected() || FShutdown) {
      displaced = std::move(conn);
    } else {
      // Read before the next line moves the connection away.
      const std::string key = CapKey(conn->Login);
      FParked.push_back({std::move(conn)});
      // Idle connections beyond the login's limit, or beyond the slots in
      // all, go: the oldest first.
      auto oldestOf = [&](bool sameKey) {
        return std::find_if(FParked.begin(), FParked.end(), [&](const TParked& p) {
          return !sameKey || CapKey(p.Conn->Login) == key;
        });
      };
      // One connection was added, so taking one away is enough. With a limit of 2, one running and
      // two parked make 3, and the oldest parked one of this login goes.
      if (RunningFor(key) + ParkedFor(key) > LimitFor(key)) {
        auto it = oldestOf(true);
        displaced = std::move(it->Conn);
        FParked.erase(it);
      } else if (static_cast<int>(FParked.size()) > FSlots) {
        auto it = oldestOf(false);
        displaced = std::move(it->Conn);
        FParked.erase(it);
      }
    }
  }
  // Closed after the lock is released, so a slow server does not hold up the queue.
  if (displaced && displaced->Connected())
    displaced->Close();
}

// Carries out one try of a job on the worker's thread, without the lock. It works on copies of the
// item and the settings; what the runner reports comes back through the callbacks, which take the
// lock themselves.
void TTransferQueue::RunJob(TJob& job, std::unique_ptr<TFTPSocket> parked) {
  const bool isFolder = job.View.Item.IsFolder();
  // Done before the item is copied, so that the copy has the chosen names. Uploads and folder jobs
  // write no single local file and need none.
  if (job.View.Item.IsDownload() && !isFolder)
    ChooseLocalName(job, true);
  TQueueItem item;
  TJobRunner::TSettings settings;
  {
    std::lock_guard hold(FMutex);
    item = job.View.Item;
    settings = {
        .ResponseTimeout = FResponseTimeout, .Tls = FTls, .Hints = FHints, .Policy = FPolicy};
  }
  std::exception_ptr failure;
  std::string message;
  auto status = [&](const std::string& text, const TTransferProgress* progress) {
    {
      std::lock_guard hold(FMutex);
      job.View.Status = text;
      if (progress) {
        job.View.BytesDone = progress->BytesDone();
        job.View.Rate = progress->Rate();
      }
      Changed(job);
    }
    // PostStatus may take the lock, so the block above has to end first.
    PostStatus(job, text, progress != nullptr);
  };
  TFolderJob folder(item, job.Stop,
                    {.Status = [&](const std::string& text) { status(text, nullptr); },
                     .AddFiles =
                         [&](const std::string& folder, std::vector<TQueueItem> files) {
                           AddToBatch(job, folder, std::move(files));
                         }});
  // The runner keeps its own copy of the job: the password goes in first.
  const bool havePassword = FillPassword(item);
  TJobRunner runner(
      item, settings, job.Stop,
      {.TakeParked =
           [&](const TFtpLogin& login) {
             // A restored job's login has its password only now.
             return parked ? std::move(parked) : TakeParked(login);
           },
       .Status = status,
       .Bytes = [&](uint64_t bytes) { job.LiveBytes = bytes; },
       .Folder = [&](TFTPSocket& conn) { folder.Run(conn); },
       .AskExists = [&](const TExistsQuestion& question) { return AskExists(job, question); },
       .RenameLocal = [&](TQueueItem& renamed) { RenameLocal(job, renamed); },
       .ItemChanged = [&](const TQueueItem& changed) { NoteItem(job, changed); }});
  // A missing password is raised inside this block so that it passes through Judge and Finish as
  // another failure does, and the slot is given back.
  try {
    if (!havePassword)
      throw Exception("No password was given for " + item.Login.User + " at " +
                      FormatHostPort(item.Login.Host, static_cast<int>(item.Login.Port)));
    runner.Run();
  } catch (...) {
    // Kept whole, as Judge needs its type. An exception that left the worker thread would end the
    // program.
    failure = std::current_exception();
  }
  const TOutcome outcome = Judge(job, runner, failure, message);
  Finish(job, outcome, message, runner, isFolder ? &folder : nullptr);
}

// Sorts the end of a try into an outcome; the order of the tests decides. `message` is filled in
// when there was a failure that is not due to a stop.
TTransferQueue::TOutcome TTransferQueue::Judge(TJob& job, const TJobRunner& runner,
                                               const std::exception_ptr& failure,
                                               std::string& message) {
  // Comes first, since stopping a transfer may itself make it fail, and that is not to be reported
  // as an error.
  if (job.Stop)
    return TOutcome::Stopped;
  if (!failure)
    return runner.SkipReason().empty() ? TOutcome::Done : TOutcome::Skipped;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& error) {
    message = error.what();
  }
  if (runner.FailedAtLogin()) {
    try {
      std::rethrow_exception(failure);
    } catch (const TServerRefusal& refusal) {
      std::lock_guard hold(FMutex);
      const std::string key = CapKey(job.View.Item.Login);
      // The job's own connection is not one the server holds.
      const int held = RunningFor(key) - 1 + ParkedFor(key);
      // With three jobs holding places and none parked, held is 3 - 1 + 0 = 2: the server took two
      // and refused the third, which waits until one is free. With 0 there is nothing to wait for,
      // and the refusal is judged as an ordinary failure below.
      if (IsCapRefusal(refusal) && held >= 1)
        return TOutcome::Capped;
      // Refused while the engine holds none: nothing of ours will make room,
      // not even when the file list's connection holds the server's last place.
      if (IsCapRefusal(refusal) && FBrowsing && CapKey(*FBrowsing) == key)
        NetLog(WorkerLogTag, TLogKind::Event,
               "The server takes no connection beside the file list's: " +
                   QuotedName(job.View.Item.RemoteName) + " is tried again later");
    } catch (...) {
    }
  }
  // Tries includes the run that just ended, so the last one allowed fails for good.
  if (IsTransient(failure) && job.View.Tries < MaxTries)
    return TOutcome::Retry;
  return TOutcome::Failed;
}

// Learns from a refusal how many connections the server takes. Call with the lock held and after
// ParkOrDrop.
void TTransferQueue::LowerLimit(TJob& job) {
  const std::string key = CapKey(job.View.Item.Login);
  // The job has let its connection go already.
  const int limit = std::max(1, RunningFor(key) + ParkedFor(key));
  FLimits[key] = limit;
  NetLog(WorkerLogTag, TLogKind::Event,
         "The server " +
             FormatHostPort(job.View.Item.Login.Host, static_cast<int>(job.View.Item.Login.Port)) +
             " refused one more connection; at most " + std::to_string(limit) +
             " at once from now, and " + QuotedName(job.View.Item.RemoteName) + " waits its turn");
}

// Ends a try in a fixed order: the connection is given back, the status set and posted, then the
// state changed and the slot freed. Until that last step the job counts as running, so no other
// worker can pick it.
void TTransferQueue::Finish(TJob& job, TOutcome outcome, const std::string& message,
                            TJobRunner& runner, const TFolderJob* folder) {
  // A folder job's listings are not the bytes of a transfer.
  const uint64_t moved = folder ? 0 : runner.Moved();
  const uint32_t spent = runner.Spent();
  // Before the outcome is handled, as LowerLimit counts the connections left without this one.
  ParkOrDrop(runner.TakeConnection(), job);
  const bool download = job.View.Item.IsDownload();
  // Capped and Retry send the job back to waiting; the other outcomes are its end.
  const bool ended = outcome != TOutcome::Capped && outcome != TOutcome::Retry;
  std::string text;
  {
    // The job stays running until the end of this call: nothing else
    // removes or moves a running job.
    std::lock_guard hold(FMutex);
    switch (outcome) {
    case TOutcome::Capped:
      LowerLimit(job);
      // Takes back the count made by StartJob: being turned away for lack of room is not a failed
      // try.
      --job.View.Tries;
      job.View.Status = "Waiting: the server takes no more connections";
      break;
    case TOutcome::Retry:
      NetLog(WorkerLogTag, TLogKind::Error, message);
      // After the first try this announces try 2.
      job.View.Status = RetryText(FRetryDelay, job.View.Tries + 1);
      break;
    case TOutcome::Done: {
      const std::string key = CapKey(job.View.Item.Login);
      // Each success raises a learned limit by one, so the engine slowly probes for more room.
      // With 4 slots a limit of 2 becomes 3, then 4, where the entry goes and the slots alone
      // decide.
      if (auto it = FLimits.find(key); it != FLimits.end() && ++it->second >= FSlots)
        FLimits.erase(it);
      job.View.Status = folder ? folder->EndText() : DoneText(job, runner, moved, spent);
      break;
    }
    case TOutcome::Skipped:
      job.View.Status = DoneText(job, runner, moved, spent);
      break;
    case TOutcome::Failed:
      NetLog(WorkerLogTag, TLogKind::Error, message);
      job.View.Status = TTransferProgress::FailureText(message);
      break;
    case TOutcome::Stopped:
      job.View.Status = "Stopped";
      break;
    }
    // Once bytes went up, the server's file is this upload's beginning, unless its
    // checksum showed it is not the local file's.
    if (!download && outcome != TOutcome::Done && moved > 0)
      job.View.Item.UploadBegun = !runner.VerificationFailed();
    // The server's file is this job's and wrong: a Retry replaces it whole, even where the
    // user had said to go on from it.
    if (!download && runner.VerificationFailed())
      job.View.Item.WhenExists = TExistsAnswer::Overwrite;
    job.View.VerifiedBy = outcome == TOutcome::Done ? runner.VerifiedBy() : "";
    job.View.BytesDone = moved;
    job.View.Rate = 0;
    if (folder && ended)
      job.View.LeftOut = folder->LeftOut();
    // Copied under the lock to be posted after it.
    text = job.View.Status;
    Changed(job);
  }
  // A stop clears the status bar, as it always did.
  PostStatus(job, outcome == TOutcome::Stopped ? std::string() : text, false);
  // The box holds this thread until it is closed, and with one slot the queue waits with it.
  // During shutdown it is left out, as the destructor is waiting for this thread.
  if (outcome == TOutcome::Failed && FWindow && !FShutdown && Slots() == 1)
    FWindow->ShowErrorAndWait((download ? "Error downloading " : "Error uploading ") +
                              QuotedName(job.View.Item.RemoteName) + "\r\r" + message);
  {
    std::lock_guard hold(FMutex);
    // Matches the entry made by ChooseLocalName. Raising the counter makes searches under way look
    // again.
    if (download && !folder) {
      FWriting.erase(FWriting.find(job.View.Item.LocalName));
      ++FNamesFreed;
    }
    // The job keeps its place in the queue. A capped one has no time set and may start as soon as
    // its login has room.
    if (!ended) {
      job.View.State = TJobState::Waiting;
      if (outcome == TOutcome::Retry)
        job.NotBefore = TClock::now() + FRetryDelay;
    } else {
      job.View.State = outcome == TOutcome::Done      ? TJobState::Done
                       : outcome == TOutcome::Skipped ? TJobState::Skipped
                       : outcome == TOutcome::Failed  ? TJobState::Failed
                                                      : TJobState::Stopped;
      // Posted before the slot is free, so the job's end comes before the
      // next job's first word, and once the job is in the finished list.
      TQueueNotify done{QN_DONE, {}, PackDone(outcome == TOutcome::Done, download)};
      done.Job = job.View.Id;
      done.Batch = job.View.Batch;
      const uint64_t batch = job.View.Batch;
      MoveToFinished(job);
      Post(std::move(done));
      // After the job's own message, so the batch's end is the last word about it.
      EndBatchIfDone(batch);
    }
    --FBusy;
    // The row changed again since the status was set, so it gets a new stamp.
    Changed(job);
  }
  // A slot and perhaps a place at a server are free now, and the jobs that can use them may be
  // several.
  FWake.notify_all();
}

std::string TTransferQueue::DoneText(const TJob& job, const TJobRunner& runner, uint64_t moved,
                                     uint32_t spent) const {
  const TQueueItem& item = job.View.Item;
  // A skipped job moved no file, so its reason replaces the size and time.
  if (!runner.SkipReason().empty())
    return "Skipped " + QuotedName(job.QueuedName) + ": " + runner.SkipReason();
  // Named as saved: a download's local file, an upload's name on the server.
  const std::string savedAs = item.IsDownload() ? ExtractFileName(item.LocalName) : item.RemoteName;
  // Both names are passed on; a file queued as a.txt and saved as a(2).txt shows the two, equal
  // ones show once.
  return TTransferProgress::EndText(item.IsDownload(), job.QueuedName, moved, spent, savedAs);
}

// Call with the lock held. The pointer moves, not the job, so `job` can still be used while the
// lock is held.
void TTransferQueue::MoveToFinished(TJob& job) {
  auto it = std::find_if(FJobs.begin(), FJobs.end(),
                         [&](const auto& entry) { return entry.get() == &job; });
  if (it == FJobs.end())
    return;
  FFinished.push_back(std::move(*it));
  FJobs.erase(it);
  Changed(job);
}

// Posts the batch's end once no job of it is left in FJobs; one waiting for another try keeps it
// open. Call with the lock held, after the last job has moved.
void TTransferQueue::EndBatchIfDone(uint64_t batch) {
  if (std::any_of(FJobs.begin(), FJobs.end(),
                  [&](const auto& job) { return job->View.Batch == batch; }))
    return;
  const auto failed = std::count_if(FFinished.begin(), FFinished.end(), [&](const auto& job) {
    return job->View.Batch == batch && job->View.State == TJobState::Failed;
  });
  // Batch numbers are not used again, so the answer can serve no later job.
  FBatchAnswers.erase(batch);
  TQueueNotify end{QN_BATCH, {}, static_cast<uint32_t>(failed)};
  end.Batch = batch;
  Post(std::move(end));
}

// Called with the lock held, so the window's method must return at once and not call back into the
// queue.
void TTransferQueue::Post(TQueueNotify message) {
  if (FWindow)
    FWindow->PostQueueNotify(std::move(message));
}

void TTransferQueue::PostStatus(const TJob& job, const std::string& text, bool progress) {
  if (!FWindow)
    return;
  TQueueNotify message{QN_STATUS, text, 0};
  message.Job = job.View.Id;
  message.Batch = job.View.Batch;
  if (progress) {
    // Taken here for the byte counts, so a caller that posts progress must not hold the lock.
    std::lock_guard hold(FMutex);
    message.Progress = true;
    message.BytesDone = job.View.BytesDone;
    message.BytesTotal = job.View.Item.Size;
  }
  FWindow->PostQueueNotify(std::move(message));
}
