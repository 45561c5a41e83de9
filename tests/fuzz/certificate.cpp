// The report the certificate dialog shows for a server's certificate, whose
// fields the server chose.
// Properties: the report has its fixed lines, each field on its own line
// after its label, and no field can add a line of its own (CR, LF, or a
// Unicode line or paragraph separator) to fake another field.
#include "FuzzCheck.h"

#include "net/CertificateTrust.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <vector>

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines(1);
  for (char c : text) {
    if (c == '\r')
      lines.emplace_back();
    else
      lines.back() += c;
  }
  return lines;
}

bool BreaksALine(const std::string& text) {
  return text.find_first_of("\r\n\v\f") != std::string::npos ||
         text.find("\xE2\x80\xA8") != std::string::npos ||
         text.find("\xE2\x80\xA9") != std::string::npos ||
         text.find("\xC2\x85") != std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  TTlsCertificate certificate;
  certificate.Subject = input.ConsumeRandomLengthString(200);
  certificate.Issuer = input.ConsumeRandomLengthString(200);
  certificate.NotBefore = input.ConsumeRandomLengthString(40);
  certificate.NotAfter = input.ConsumeRandomLengthString(40);
  certificate.Fingerprint = input.ConsumeRandomLengthString(100);
  certificate.Problem = input.ConsumeRandomLengthString(100);
  const TTrustVerdict verdict =
      input.PickValueInArray({TTrustVerdict::Accept, TTrustVerdict::AskUntrusted,
                              TTrustVerdict::AskChanged, TTrustVerdict::Refuse});
  const std::string key = input.ConsumeRemainingBytesAsString();

  const std::vector<std::string> lines = Lines(CertificateReport(certificate, verdict, key));
  Require(lines.size() == 8, "the report has its eight lines");
  Require(lines[0].rfind("The certificate of ", 0) == 0 && lines[1].empty(),
          "what is wrong, then a blank line");
  const char* const labels[] = {"Reason: ",     "Subject: ",     "Issuer: ",
                                "Valid from: ", "Valid until: ", "SHA-256 fingerprint: "};
  for (int i = 0; i < 6; ++i)
    Require(lines[2 + i].rfind(labels[i], 0) == 0, "each field after its label, in order");
  for (const std::string& line : lines)
    Require(!BreaksALine(line), "no field adds a line");
  return 0;
}
