/*
 * Builds the message box for a transfer whose target exists and reads the user's choice back. The
 * constructor adds one button for each row of Answers and keeps the pairs in FButtons. Button()
 * searches them from answer to button, Reply() from button to answer.
 */
#include "ui/ExistsDialog.h"

#include "platform/FileUtils.h"
#include "ui/InputDialog.h"
#include "ui/Strings.h"

#include <QCheckBox>
#include <QDateTime>
#include <QLocale>
#include <QPushButton>

namespace {

// The constructor looks up the Resume and Skip buttons after adding these, so both rows must stay.
const std::pair<TExistsAnswer, const char*> Answers[] = {
    {TExistsAnswer::Overwrite, "Overwrite"},
    {TExistsAnswer::OverwriteIfNewer, "Overwrite if newer"},
    {TExistsAnswer::Resume, "Resume"},
    {TExistsAnswer::Rename, "Rename"},
    {TExistsAnswer::Skip, "Skip"},
};

QString Quoted(const std::string& name) {
  return "'" + FromBytes(name) + "'";
}

} // namespace

TExistsDialog::TExistsDialog(const TExistsQuestion& question, QWidget* parent)
    : QMessageBox(QMessageBox::Question, "File Exists", QuestionText(question),
                  QMessageBox::NoButton, parent, DialogWindowFlags()) {
  for (const auto& [answer, caption] : Answers)
    FButtons.emplace_back(answer, addButton(caption, answer == TExistsAnswer::Skip
                                                         ? QMessageBox::RejectRole
                                                         : QMessageBox::AcceptRole));
  // Nothing to go on with, or not its beginning.
  Button(TExistsAnswer::Resume)->setEnabled(question.Existing.Size < question.Source.Size);
  // The cast holds because addButton() with a caption returns a QPushButton; FButtons only stores
  // it as its base class.
  setDefaultButton(static_cast<QPushButton*>(Button(TExistsAnswer::Skip)));
  setEscapeButton(Button(TExistsAnswer::Skip));
  setCheckBox(new QCheckBox("Apply to the rest of this batch", this));
}

QAbstractButton* TExistsDialog::Button(TExistsAnswer answer) const {
  for (const auto& [known, button] : FButtons)
    if (known == answer)
      return button;
  return nullptr;
}

TExistsReply TExistsDialog::Reply() const {
  TExistsReply reply;
  for (const auto& [answer, button] : FButtons)
    if (button == clickedButton())
      reply.Answer = answer;
  // Closing the box counts as a click on Skip, the escape button, so a ticked check box then sets
  // ApplyToBatch along with Skip.
  reply.ApplyToBatch = clickedButton() && checkBox()->isChecked();
  return reply;
}

QString TExistsDialog::FactsText(const TFileFacts& facts) {
  // The fixed English locale groups digits by commas whatever the system's settings, to match the
  // English words around them.
  const QString size = QLocale(QLocale::English).toString(static_cast<qulonglong>(facts.Size)) +
                       (facts.Size == 1 ? " byte" : " bytes");
  if (!facts.Modified)
    return size + ", time not known";
  return size + ", changed " +
         QDateTime::fromSecsSinceEpoch(*facts.Modified).toString("yyyy-MM-dd HH:mm:ss");
}

QString TExistsDialog::QuestionText(const TExistsQuestion& question) {
  // Source is the side being read: the local file for an upload, the server's for a download. The
  // two captions therefore change places between the branches.
  if (question.Upload)
    return Quoted(question.Target) +
           " exists already on the server.\n\nThe local file: " + FactsText(question.Source) +
           "\nOn the server: " + FactsText(question.Existing);
  return Quoted(ExtractFileName(question.Target)) + " exists already in " +
         FromBytes(ExtractFileDir(question.Target)) +
         ".\n\nOn the server: " + FactsText(question.Source) +
         "\nThe existing file: " + FactsText(question.Existing);
}
