#pragma once

#include "queue/ExistsQuestion.h"

#include <QAbstractButton>
#include <QMessageBox>

#include <utility>
#include <vector>

// The question about a transfer whose target is there already: both files'
// sizes and times, "Overwrite", "Overwrite if newer", "Resume", "Rename",
// "Skip", and "Apply to the rest of this batch". Closing it skips. Resume is
// offered only where the existing file can be the beginning of the other.
class TExistsDialog : public QMessageBox {
public:
  explicit TExistsDialog(const TExistsQuestion& question, QWidget* parent = nullptr);

  // The answer of the button clicked; Skip before any was.
  TExistsReply Reply() const;
  QAbstractButton* Button(TExistsAnswer answer) const;

  // "'a.bin' exists already in /home/me." and the two files, one a line.
  static QString QuestionText(const TExistsQuestion& question);
  // "1,024 bytes, changed 2027-01-02 10:00:00" in the local zone, or "time not known".
  static QString FactsText(const TFileFacts& facts);

private:
  std::vector<std::pair<TExistsAnswer, QAbstractButton*>> FButtons;
};
