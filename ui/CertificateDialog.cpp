/*
 * Puts a certificate that failed the check before the user in a modal warning box and turns the
 * button clicked into a TTrustAnswer.
 */
#include "ui/CertificateDialog.h"

#include "ui/InputDialog.h"
#include "ui/MessageBoxes.h"
#include "ui/Strings.h"

#include <QMessageBox>
#include <QPushButton>

TTrustAnswer AskAboutCertificate(const TTlsCertificate& certificate, TTrustVerdict verdict,
                                 const std::string& key, QWidget* parent) {
  const bool changed = verdict == TTrustVerdict::AskChanged;
  QMessageBox box(QMessageBox::Warning, changed ? "Certificate Changed" : "Certificate Not Trusted",
                  DisplayText(FromBytes(CertificateReport(certificate, verdict, key))),
                  QMessageBox::NoButton, parent,
                  DialogWindowFlags() | Qt::MSWindowsFixedSizeDialogHint);
  QPushButton* always =
      box.addButton(changed ? "Trust New Certificate" : "Trust Always", QMessageBox::AcceptRole);
  // Null for a changed certificate, which offers no one-time connection. The check after exec()
  // tests the pointer first, because clickedButton() can be null too and two nulls would compare
  // equal.
  QPushButton* once = changed ? nullptr : box.addButton("Connect Once", QMessageBox::AcceptRole);
  QPushButton* cancel = box.addButton("Cancel", QMessageBox::RejectRole);
  box.setDefaultButton(cancel);
  box.setEscapeButton(cancel);
  box.exec();
  if (box.clickedButton() == always)
    return TTrustAnswer::TrustAlways;
  if (once && box.clickedButton() == once)
    return TTrustAnswer::ConnectOnce;
  return TTrustAnswer::Cancel;
}
