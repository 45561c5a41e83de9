// Encryption and certificates: the TLS settings, the trusted certificates
// and the status bar's encryption section.
#include "ui/Main.h"

#include "net/FTPSocket.h"
#include "net/TrustStore.h"
#include "platform/IniFile.h"
#include "queue/TransferQueue.h"
#include "ui/CertificateDialog.h"
#include "ui/StatusBarLook.h"
#include "ui/Strings.h"
#include "ui/ThemeIcon.h"

#include <QLabel>
#include <QStatusBar>

namespace {
// INI section with one entry per trusted certificate: the entry's key identifies it and its value
// is the fingerprint.
const char* const TrustedSection = "Trusted Certificates";
}

void TMainForm::CreateSecurity() {
  FEncryptionIcon = new QLabel(this);
  KeepEnabledLook(FEncryptionIcon);
  statusBar()->addPermanentWidget(FEncryptionIcon);
  FEncryptionPanel = new QLabel(this);
  KeepEnabledLook(FEncryptionPanel);
  statusBar()->addPermanentWidget(FEncryptionPanel);
  FCAFile = FSettings.ReadString("Options", "CAFile", "");
  FTrust = std::make_shared<TTrustStore>();
  for (const std::string& key : FSettings.ReadSection(TrustedSection))
    FTrust->Load(key, FSettings.ReadString(TrustedSection, key, ""));
  // Set after the loading loop, so entries read from the settings cannot be written straight back
  // through it.
  FTrust->OnStore = [this](const std::string& key, const std::string& fingerprint) {
    FSettings.WriteString(TrustedSection, key, fingerprint);
  };
  FFTPClient->OnCertificate = [this](const TTlsCertificate& certificate, TTrustVerdict verdict,
                                     const std::string& key) {
    return AskAboutCertificate(certificate, verdict, key, this);
  };
  ApplyTlsSettings();
}

// The client and the queue get the same trust store, so both consult one set of certificates. The
// encryption choice goes into the client's login, not into the settings handed to the queue.
void TMainForm::ApplyTlsSettings() {
  TTlsSettings settings;
  FFTPClient->Login.Encryption = FOptions.Encryption;
  settings.CAFile = FCAFile;
  settings.Trust = FTrust;
  FFTPClient->TlsSettings = settings;
  if (FQueue)
    FQueue->SetTlsSettings(settings);
}

void TMainForm::ShowEncryptionStatus() {
  if (!FFTPClient->Connected()) {
    FEncryptionPanel->clear();
    FEncryptionIcon->clear();
    return;
  }
  std::string version = FFTPClient->TlsVersion();
  // An empty TLS version on a live connection means plain text; the icon below follows the same
  // test.
  FEncryptionPanel->setText(version.empty() ? QString("Not encrypted")
                                            : QString("Encrypted (%1)").arg(FromBytes(version)));
  const QIcon lock =
      version.empty() ? ThemeIcon("security-low", "lock-open") : ThemeIcon("security-high", "lock");
  // The icon is as tall as a line of the panel's text: a font height of 17 asks for a 17 by 17
  // pixmap.
  const int side = FEncryptionPanel->fontMetrics().height();
  FEncryptionIcon->setPixmap(lock.pixmap(side, side));
}

// Gives what ShowEncryptionStatus last displayed, not a fresh look at the connection.
QString TMainForm::EncryptionStatus() const {
  return FEncryptionPanel->text();
}
