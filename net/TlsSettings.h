#pragma once

#include <memory>
#include <string>

class TTrustStore;

// "Options"/"Encryption": auto uses TLS when the server accepts AUTH TLS,
// require refuses to go on without it, off never asks.
enum class TEncryption { Auto, Require, Off };

// The setting's text ("auto", "require", "off"); anything else reads as auto.
TEncryption ParseEncryption(const std::string& text);
std::string EncryptionName(TEncryption encryption);

// How an FTP connection checks TLS peers; whether it uses TLS at all is part
// of its login record.
struct TTlsSettings {
  // A PEM file of further trusted authorities; empty for the system's only.
  std::string CAFile;
  // The highest protocol version (TLS1_2_VERSION, ...); 0 for the newest.
  int MaxVersion = 0;
  // Fingerprints the user trusted; none means only what verifies is accepted.
  std::shared_ptr<TTrustStore> Trust;
};
