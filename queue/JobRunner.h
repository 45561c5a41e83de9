#pragma once

#include "net/TlsSettings.h"
#include "queue/ExistsQuestion.h"
#include "queue/QueueItem.h"
#include "queue/TransferPolicy.h"
#include "queue/TransferProgress.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TFTPSocket;
class TServerHints;
class TVerification;

// One try of one queued transfer on the calling thread: a parked connection
// of its login when there is one (checked before use), else a fresh log-in;
// then its directory and the file, or a folder job's walk. Every failure is raised.
class TJobRunner {
public:
  struct THooks {
    // A parked connection for the login, or none.
    std::function<std::unique_ptr<TFTPSocket>(const TFtpLogin&)> TakeParked{};
    // A status text for the job; with the transfer's progress once the file moves.
    std::function<void(const std::string& text, const TTransferProgress* progress)> Status{};
    // The bytes moved so far, at every block; none: not told.
    std::function<void(uint64_t bytes)> Bytes{};
    // A folder job's work on the open connection, in place of a file's transfer.
    std::function<void(TFTPSocket& conn)> Folder{};
    // The user's answer for a target that is there already (Skip when none
    // came); none: Skip.
    std::function<TExistsAnswer(const TExistsQuestion&)> AskExists{};
    // The download's local name is given up: the engine puts a free name
    // beside it (and its ".part") into the item.
    std::function<void(TQueueItem&)> RenameLocal{};
    // The job's names or its answer for a taken target changed.
    std::function<void(const TQueueItem&)> ItemChanged{};
  };

  // What a fresh connection is opened with.
  struct TSettings {
    uint32_t ResponseTimeout = 16;
    TTlsSettings Tls;
    // Shared with the other connections of the run; none: each asks afresh.
    TServerHints* Hints = nullptr;
    TTransferPolicy Policy;
  };

  TJobRunner(const TQueueItem& job, TSettings settings, const std::atomic<bool>& stop,
             THooks hooks);
  ~TJobRunner();
  TJobRunner(const TJobRunner&) = delete;
  TJobRunner& operator=(const TJobRunner&) = delete;

  void Run();
  // Whether the last failure came while a fresh connection logged in.
  bool FailedAtLogin() const { return FOpening; }
  // The connection (open or not; closed when its log-in failed) for the
  // caller to park or drop; none after that.
  std::unique_ptr<TFTPSocket> TakeConnection();
  uint64_t Moved() const;
  // Milliseconds since the file's transfer began.
  uint32_t Spent() const;
  const TTransferProgress& Progress() const { return FProgress; }
  // The algorithm ("SHA-256") by which the last try's file was found equal to the
  // server's; empty when it was not compared.
  const std::string& VerifiedBy() const { return FVerifiedBy; }
  // The last try's file differed from the server's: its bytes are not to be gone on from.
  bool VerificationFailed() const { return FMismatch; }
  // Why the file was left alone because its target was there; empty when it was not.
  const std::string& SkipReason() const { return FSkipReason; }
  // The job as this try ended it: the names it was saved under.
  const TQueueItem& Item() const { return FJob; }

private:
  // A reused connection that fails its first command is replaced once by a
  // fresh login.
  void OpenConnection();
  void Transfer();
  // A download's local name taken by a file: the answer carried out; false
  // when the file is skipped.
  bool SettleLocalTarget();
  // An upload's name taken in the server's folder: the answer carried out
  // (the start offset of a resume in `offset`); false when skipped.
  bool SettleRemoteTarget(uint64_t& offset);
  // The name is there with `size` bytes: the answer applied.
  bool SettleTakenRemote(TExistsAnswer answer, uint64_t size, uint64_t& offset);
  // The answer carried through to what is done (Replace, Resume or Rename);
  // false when the file is skipped (SkipReason says why).
  bool Decide(TExistsAnswer answer, TExistsQuestion& question,
              const std::function<void(TExistsQuestion&)>& fillTimes, TExistsDecision& decision);
  TExistsAnswer AskUser(const TExistsQuestion& question);
  // The file's transfer ran to its end (not stopped).
  bool Finished() const;
  // The copy takes the time of the file it copies, where the user wants it.
  void KeepTimes();
  void BlockDone(TFTPSocket& sender, uint32_t blockSize);
  // Compares the complete file with the server's checksum where Verify asks for it.
  void BeginVerification(const std::string& path);
  void Verify(uint64_t size);
  // After a download's mismatch: the file is kept as "name.unverified", never under its name.
  void SetAsideUnverified(const std::string& written);
  std::string Verb() const;

  // A copy: a taken target may give the job other names.
  TQueueItem FJob;
  TSettings FSettings;
  const std::atomic<bool>& FStop;
  THooks FHooks;
  std::unique_ptr<TFTPSocket> FConn;
  TTransferProgress FProgress;
  uint32_t FStartTick = 0;
  std::string FSkipReason;
  // This try renamed the existing local file to its ".part" to go on with it.
  bool FTookAsPart = false;
  bool FOpening = false;
  std::unique_ptr<TVerification> FVerification;
  std::string FVerifiedBy;
  bool FMismatch = false;
};
