#include "queue/JobRunner.h"

#include "net/ErrorReport.h"
#include "net/FTPSocket.h"
#include "net/TextTokens.h"
#include "platform/Exception.h"
#include "platform/FileUtils.h"
#include "platform/TickCount.h"
#include "queue/ExistsCheck.h"
#include "queue/KeptTimes.h"
#include "queue/Verification.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A parked session that has gone silent is given this long to answer its
// first command before the job logs in afresh, instead of the whole
// response time-out (some servers stop serving an idle session silently).
constexpr uint32_t ParkedProbeSeconds = 2;

// Servers drop idle sessions; a parked connection may have lost its server
// while it waited. A close that has already arrived shows without reading.
bool ConnectionDead(TFTPSocket& conn) {
  return !conn.Connected() || conn.PeerHungUp();
}

// Where a download goes on in its ".part" file: its size, unless it is
// longer than the listed file (then it is not that file's beginning).
uint64_t ResumeOffset(const std::string& partName, uint64_t listedSize) {
  const int64_t size = GetFileSize64(partName);
  if (size <= 0 || (listedSize != 0 && static_cast<uint64_t>(size) > listedSize))
    return 0;
  return static_cast<uint64_t>(size);
}

// The complete download takes its final name; a file that appeared under
// that name meanwhile is never replaced, unless the user said to replace it.
void MoveIntoPlace(const std::string& partName, const std::string& finalName, bool replace) {
  if (::renameat2(AT_FDCWD, partName.c_str(), AT_FDCWD, finalName.c_str(),
                  replace ? 0 : RENAME_NOREPLACE) == 0)
    return;
  const int error = errno;
  throw Exception("The download is kept as " + QuotedName(partName) +
                  ": it could not be renamed to " + QuotedName(finalName) + " (" +
                  std::strerror(error) + ")");
}

// The existing local file becomes the ".part" the download goes on from.
bool TakeAsPart(const std::string& localName, const std::string& partName) {
  if (::renameat2(AT_FDCWD, localName.c_str(), AT_FDCWD, partName.c_str(), RENAME_NOREPLACE) == 0)
    return true;
  const int error = errno;
  throw Exception(QuotedName(localName) + " could not be renamed to " + QuotedName(partName) +
                  " to go on with it (" + std::strerror(error) + ")");
}

// Where that fails, the ".part" is kept: nothing is lost either way.
void PutBack(const std::string& partName, const std::string& localName) {
  ::renameat2(AT_FDCWD, partName.c_str(), AT_FDCWD, localName.c_str(), RENAME_NOREPLACE);
}

// The local name is held by a file that is not this job's own ".part".
bool LocalTargetTaken(const TQueueItem& job) {
  return !job.PartName.empty() && IsPlainFile(job.LocalName) && GetFileSize64(job.PartName) < 0;
}

// Where an upload goes on: the size of what an earlier try left on the
// server, when that is a beginning of the local file; else from the start.
uint64_t UploadOffset(TFTPSocket& conn, const TQueueItem& job) {
  const std::optional<uint64_t> there = conn.RemoteFileSize(job.RemoteName);
  const int64_t local = GetFileSize64(job.LocalName);
  if (!there || local < 0 || *there > static_cast<uint64_t>(local))
    return 0;
  return *there;
}

// A try that received nothing leaves no ".part" behind.
void DropIfEmpty(const std::string& partName) {
  if (GetFileSize64(partName) == 0)
    ::unlink(partName.c_str());
}

} // namespace

TJobRunner::TJobRunner(const TQueueItem& job, TSettings settings, const std::atomic<bool>& stop,
                       THooks hooks)
    : FJob(job), FSettings(std::move(settings)), FStop(stop), FHooks(std::move(hooks)) {}

TJobRunner::~TJobRunner() = default;

void TJobRunner::Run() {
  FOpening = false;
  FConn = FHooks.TakeParked ? FHooks.TakeParked(FJob.Login) : nullptr;
  bool reused = FConn != nullptr;
  if (reused && ConnectionDead(*FConn))
    reused = false;
  if (!reused)
    OpenConnection();
  else
    FConn->ProbeNextReply(ParkedProbeSeconds);
  try {
    Transfer();
  } catch (const Exception&) {
    // Any failure of its first command counts as dead: a firewall may drop
    // an idle session without a word, a server may stop serving it, hang up
    // or refuse it (a log-in it has forgotten). Nothing has moved yet: log in
    // afresh, once.
    if (!reused || !FConn->AtProbedCommand())
      throw;
    OpenConnection();
    Transfer();
  }
}

void TJobRunner::OpenConnection() {
  if (!FConn) {
    FConn = std::make_unique<TFTPSocket>();
    FConn->LogTag = WorkerLogTag;
  }
  FConn->ResponseTimeout = FSettings.ResponseTimeout;
  FConn->TlsSettings = FSettings.Tls;
  FConn->Hints = FSettings.Hints;
  FConn->Login = FJob.Login;
  FHooks.Status("Connecting to " +
                    FormatHostPort(FJob.Login.Host, static_cast<int>(FJob.Login.Port)),
                nullptr);
  FOpening = true;
  FConn->Open();
  FOpening = false;
}

void TJobRunner::Transfer() {
  FSkipReason.clear();
  FTookAsPart = false;
  if (FJob.IsFolder()) {
    FStartTick = GetTickCount();
    FHooks.Folder(*FConn);
    return;
  }
  // On a reused connection already there, nothing is sent.
  FConn->EnterDir(FJob.RemoteDir);
  if (FJob.IsDownload() && LocalTargetTaken(FJob) && !SettleLocalTarget())
    return;
  uint64_t uploadFrom = 0;
  if (!FJob.IsDownload()) {
    if (FJob.UploadBegun)
      uploadFrom = UploadOffset(*FConn, FJob);
    else if (!SettleRemoteTarget(uploadFrom))
      return;
  }
  const bool partial = FJob.IsDownload() && !FJob.PartName.empty();
  TTransferRequest request{
      .RemoteName = FJob.RemoteName,
      .LocalName = partial ? FJob.PartName : FJob.LocalName,
      .StartOffset = partial ? ResumeOffset(FJob.PartName, FJob.Size) : uploadFrom,
      .ListedSize = FJob.IsDownload() ? FJob.Size : 0,
      .OnBlock = [this](TFTPSocket& sender, uint32_t blockSize) { BlockDone(sender, blockSize); },
      .Stop = &FStop,
      .KeepPartial = partial,
      .AskModTime =
          FJob.IsDownload() && FSettings.Policy.KeepTimes && AsksDownloadTime(*FConn, FJob)};
  FStartTick = GetTickCount();
  FProgress.Reset(FJob.Size > request.StartOffset ? FJob.Size - request.StartOffset : 0,
                  FStartTick);
  FHooks.Status(Verb() + QuotedName(FJob.RemoteName), &FProgress);
  BeginVerification(request.LocalName);
  if (!FJob.IsDownload()) {
    const int64_t size = GetFileSize64(FJob.LocalName);
    if (FVerification && size >= 0)
      FVerification->Reach(static_cast<uint64_t>(size));
    FConn->StoreFile(request);
    if (Finished() && size >= 0)
      Verify(static_cast<uint64_t>(size));
    if (Finished())
      KeepTimes();
    return;
  }
  try {
    FConn->RetrieveFile(request);
  } catch (...) {
    // A file taken to go on with, and nothing added: it is put back as it was.
    if (FTookAsPart && FConn->BytesTransferred() == 0)
      PutBack(FJob.PartName, FJob.LocalName);
    else if (partial)
      DropIfEmpty(FJob.PartName);
    throw;
  }
  // A stopped download stays in its ".part" file for a later try.
  if (!Finished())
    return;
  try {
    Verify(FConn->StartedAt() + FConn->BytesTransferred());
  } catch (const TVerification::TMismatch&) {
    SetAsideUnverified(request.LocalName);
    throw;
  }
  if (partial)
    MoveIntoPlace(FJob.PartName, FJob.LocalName, FJob.Replaces);
  KeepTimes();
}

bool TJobRunner::SettleLocalTarget() {
  TExistsQuestion question{.Upload = false,
                           .Name = FJob.RemoteName,
                           .Target = FJob.LocalName,
                           .Source = {FJob.Size, FJob.RemoteTime},
                           .Existing = LocalFileFacts(FJob.LocalName)};
  bool timeAsked = false;
  auto fillTimes = [&](TExistsQuestion& q) {
    if (!q.Source.Modified && !timeAsked) {
      q.Source.Modified = FConn->RemoteModTime(FJob.RemoteName);
      // The time to keep as well: not asked again after the transfer.
      if (q.Source.Modified) {
        FJob.RemoteTime = q.Source.Modified;
        FJob.RemoteTimeExact = true;
      }
    }
    timeAsked = true;
  };
  TExistsDecision decision;
  if (!Decide(FJob.WhenExists.value_or(FSettings.Policy.DownloadExists), question, fillTimes,
              decision))
    return false;
  if (decision.Action == TExistsDecision::TAction::Replace)
    FJob.Replaces = true;
  else if (decision.Action == TExistsDecision::TAction::Resume)
    FTookAsPart = TakeAsPart(FJob.LocalName, FJob.PartName);
  else if (FHooks.RenameLocal)
    FHooks.RenameLocal(FJob);
  if (FHooks.ItemChanged)
    FHooks.ItemChanged(FJob);
  return true;
}

bool TJobRunner::SettleRemoteTarget(uint64_t& offset) {
  const TExistsAnswer answer = FJob.WhenExists.value_or(FSettings.Policy.UploadExists);
  // Replacing needs nothing of the server's file: no question is sent.
  if (answer == TExistsAnswer::Overwrite)
    return true;
  if (const std::optional<uint64_t> there = FConn->RemoteFileSize(FJob.RemoteName)) {
    if (!SettleTakenRemote(answer, *there, offset))
      return false;
  }
  // The name is this job's from now on: a later try replaces what an earlier
  // one left there without asking (a resumed one goes on from it again).
  if (offset == 0)
    FJob.WhenExists = TExistsAnswer::Overwrite;
  if (FHooks.ItemChanged)
    FHooks.ItemChanged(FJob);
  return true;
}

bool TJobRunner::SettleTakenRemote(TExistsAnswer answer, uint64_t size, uint64_t& offset) {
  TExistsQuestion question{.Upload = true,
                           .Name = FJob.RemoteName,
                           .Target = FJob.RemoteName,
                           .Source = LocalFileFacts(FJob.LocalName),
                           .Existing = {size, std::nullopt}};
  bool timeAsked = false;
  auto fillTimes = [&](TExistsQuestion& q) {
    if (!timeAsked)
      q.Existing.Modified = FConn->RemoteModTime(FJob.RemoteName);
    timeAsked = true;
  };
  TExistsDecision decision;
  if (!Decide(answer, question, fillTimes, decision))
    return false;
  if (decision.Action == TExistsDecision::TAction::Resume)
    offset = decision.StartOffset;
  else if (decision.Action == TExistsDecision::TAction::Rename)
    FJob.RemoteName = FreeRemoteName(*FConn, FJob.RemoteName);
  return true;
}

bool TJobRunner::Decide(TExistsAnswer answer, TExistsQuestion& question,
                        const std::function<void(TExistsQuestion&)>& fillTimes,
                        TExistsDecision& decision) {
  decision = ResolveExisting(answer, question, fillTimes,
                             [&](const TExistsQuestion& q) { return AskUser(q); });
  if (decision.Action != TExistsDecision::TAction::Skip &&
      decision.Action != TExistsDecision::TAction::Ask)
    return true;
  FSkipReason = decision.Reason;
  return false;
}

TExistsAnswer TJobRunner::AskUser(const TExistsQuestion& question) {
  const TExistsAnswer answer = FHooks.AskExists ? FHooks.AskExists(question) : TExistsAnswer::Skip;
  // A later try of the job does the same without asking again.
  if (!FStop && answer != TExistsAnswer::Ask)
    FJob.WhenExists = answer;
  return answer;
}

bool TJobRunner::Finished() const {
  return !FStop && !FConn->Aborted;
}

void TJobRunner::KeepTimes() {
  if (!FSettings.Policy.KeepTimes)
    return;
  if (FJob.IsDownload())
    KeepDownloadTime(*FConn, FJob);
  else
    KeepUploadTime(*FConn, FJob);
}

void TJobRunner::BeginVerification(const std::string& path) {
  FVerifiedBy.clear();
  FMismatch = false;
  FVerification = TVerification::Begin(*FConn, FSettings.Policy.Verify, path);
}

void TJobRunner::Verify(uint64_t size) {
  if (!FVerification)
    return;
  FHooks.Status("Verifying " + QuotedName(FJob.RemoteName) + " (" + FVerification->Name() + ")",
                nullptr);
  try {
    if (FVerification->Check(*FConn, FJob.RemoteName, size,
                             FJob.IsDownload() ? "received" : "sent"))
      FVerifiedBy = FVerification->Name();
  } catch (const TVerification::TMismatch&) {
    FMismatch = true;
    throw;
  }
}

void TJobRunner::SetAsideUnverified(const std::string& written) {
  const std::string aside = FJob.LocalName + UnverifiedSuffix;
  if (::rename(written.c_str(), aside.c_str()) != 0)
    ::unlink(written.c_str());
}

void TJobRunner::BlockDone(TFTPSocket& sender, uint32_t blockSize) {
  if (FStop)
    sender.Aborted = true;
  if (FVerification)
    FVerification->Reach(sender.StartedAt() + sender.BytesTransferred());
  std::string progress;
  const bool due = FProgress.Add(blockSize, GetTickCount(), progress);
  if (FHooks.Bytes)
    FHooks.Bytes(FProgress.BytesDone());
  if (due)
    FHooks.Status(Verb() + QuotedName(FJob.RemoteName) + " " + progress, &FProgress);
}

std::string TJobRunner::Verb() const {
  return FJob.IsDownload() ? "Downloading " : "Uploading ";
}

std::unique_ptr<TFTPSocket> TJobRunner::TakeConnection() {
  // A session that is not logged in is of no use to the next job.
  if (FConn && FOpening)
    FConn->Close();
  return std::move(FConn);
}

uint64_t TJobRunner::Moved() const {
  return FConn ? FConn->BytesTransferred() : 0;
}

uint32_t TJobRunner::Spent() const {
  return GetTickCount() - FStartTick;
}
