#pragma once

#include "net/CertificateTrust.h"

#include <string>

class QWidget;

// The question about a certificate that failed the check: "Trust Always",
// "Connect Once" or "Cancel"; for a changed one "Trust New Certificate"
// (answered as TrustAlways) or "Cancel". Closing the box cancels.
TTrustAnswer AskAboutCertificate(const TTlsCertificate& certificate, TTrustVerdict verdict,
                                 const std::string& key, QWidget* parent);
