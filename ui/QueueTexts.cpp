/*
 * Turns job states, rates and counts into the short texts of the queue's cells, tooltips, status
 * bar and message boxes. The functions keep no state and work from their arguments alone; the
 * job's own status text, where it has one, often takes the place of the fixed word for its state.
 */
#include "ui/QueueTexts.h"

#include "net/TextTokens.h"
#include "ui/Strings.h"

namespace {

// Cuts at whichever line end comes first, so "a\r\nb" gives "a"; keeps a long server reply from
// breaking up a table cell.
QString FirstLine(const std::string& text) {
  return FromBytes(text).section('\r', 0, 0).section('\n', 0, 0);
}

} // namespace

QString RateText(double bytesPerSecond) {
  // Written as a negation so that NaN, which fails every comparison, also gives the empty text.
  if (!(bytesPerSecond > 0))
    return {};
  // 3359000 bytes per second give 3280; a rate below 1024 shows as 0, not as empty.
  return QString("%1/kbs").arg(static_cast<qint64>(bytesPerSecond / 1024));
}

QString JobStatusText(const TJobView& job) {
  switch (job.State) {
  case TJobState::Waiting:
    return job.Status.empty() ? QString("Waiting") : FromBytes(job.Status);
  case TJobState::Running:
    if (!job.Status.empty())
      return FromBytes(job.Status);
    return job.Item.IsDownload() ? "Downloading" : "Uploading";
  case TJobState::Done:
    // A folder job's end says what it queued and left out.
    if (job.Item.IsFolder() && !job.Status.empty())
      return FromBytes(job.Status);
    return job.VerifiedBy.empty() ? QString("Done")
                                  : "Verified (" + FromBytes(job.VerifiedBy) + ")";
  case TJobState::Failed:
    return job.Status.empty() ? QString("Failed") : "Failed: " + FirstLine(job.Status);
  case TJobState::Stopped:
    return "Stopped";
  case TJobState::Skipped:
    // "Skipped 'a.bin': the file exists already"
    return FromBytes(job.Status);
  }
  // Reached only by a value outside the states above.
  return {};
}

QString ServerText(const TQueueItem& item) {
  const TFtpLogin& login = item.Login;
  QString server = FromBytes(FormatHostPort(login.Host, static_cast<int>(login.Port)));
  // An anonymous login shows no user name, just the host and port.
  if (login.Kind == TLoginKind::Anonymous)
    return server;
  return FromBytes(login.User) + "@" + server;
}

QString QueueSummary(int running, int waiting, double bytesPerSecond) {
  QString text = QString("%1 running, %2 waiting").arg(running).arg(waiting);
  // RateText is empty without a rate, so running transfers that have not moved bytes yet get an
  // explicit 0. With none running the rate is left off.
  if (running > 0)
    text += ", " + (bytesPerSecond > 0 ? RateText(bytesPerSecond) : QString("0/kbs"));
  return text;
}

QString FailedBatchText(int failed, int total) {
  return QString("%1 of %2 transfers failed; the Finished list shows why.").arg(failed).arg(total);
}

QString LeftOutText(const std::vector<std::string>& leftOut) {
  if (leftOut.empty())
    return {};
  QString text = "Left out:";
  for (std::size_t i = 0; i < leftOut.size() && i < MaxLeftOutLines; ++i)
    text += "\n" + QString::fromStdString(leftOut[i]);
  // 23 entries give 20 lines and "... and 3 more"; exactly 20 give no such line.
  if (leftOut.size() > MaxLeftOutLines)
    text += QString("\n... and %1 more (the message log names them all)")
                .arg(leftOut.size() - MaxLeftOutLines);
  return text;
}

QString CloseQuestion(int running) {
  const QString kept = running == 1
                           ? "1 transfer is running. Closing Quillfen Client stops it; it is kept "
                             "for the next start."
                           : QString("%1 transfers are running. Closing Quillfen Client stops "
                                     "them; they are kept for the next start.")
                                 .arg(running);
  return kept + "\r\rAre you sure you want to exit?";
}
