/*
 * Makes a throwaway certificate authority and server certificates by running the openssl command,
 * and reads fingerprints back through it. The constructor writes the extension files first, then
 * makes the authority, then the certificates signed with it, and last the self-signed one. Made()
 * is true only if each command succeeded.
 */
#include "TestCertificates.h"

#include "TempDir.h"

#include <cstdio>
#include <cstdlib>

// The redirection is appended to the text, so in a line of several commands it covers just the
// last one.
bool RunQuietly(const std::string& commandLine) {
  return std::system((commandLine + " >/dev/null 2>&1").c_str()) == 0;
}

namespace {
const std::string Key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
}

TestCertificates::TestCertificates(const std::string& folder) : FFolder(folder) {
  const std::string f = folder + "/";
  WriteWholeFile(f + "wrongname.ext", "subjectAltName=DNS:ftp.example.org\n");
  WriteWholeFile(f + "server.ext", "subjectAltName=IP:127.0.0.1,IP:::1,DNS:localhost\n"
                                   "basicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n");
  // A key and a certificate NAME.pem signed by the test authority.
  auto signedByCa = [&](const std::string& name, const std::string& subject, int days,
                        const std::string& ext) {
    // Needs ca.pem and ca.key in place already. With 0 days, as for "expired", the validity ends
    // at the second it starts.
    return RunQuietly("openssl req " + Key + " -keyout " + f + name + ".key -out " + f + name +
                      ".csr -subj '" + subject + "'") &&
           RunQuietly("openssl x509 -req -in " + f + name + ".csr -CA " + f + "ca.pem -CAkey " + f +
                      "ca.key -CAcreateserial -out " + f + name + ".pem -days " +
                      std::to_string(days) + " -extfile " + f + ext);
  };
  FMade = RunQuietly("openssl req -x509 " + Key + " -keyout " + f + "ca.key -out " + f +
                     "ca.pem -days 2 -subj '/CN=Quillfen Test CA' -addext "
                     "basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign") &&
          signedByCa("server", "/CN=127.0.0.1", 2, "server.ext") &&
          signedByCa("wrongname", "/CN=ftp.example.org", 2, "wrongname.ext") &&
          signedByCa("expired", "/CN=127.0.0.1", 0, "server.ext") &&
          RunQuietly("openssl req -x509 " + Key + " -keyout " + f + "other.key -out " + f +
                     "other.pem -days 2 -subj '/CN=127.0.0.1/O=Somebody Else' -addext "
                     "subjectAltName=IP:127.0.0.1");
}

std::string TestCertificates::Fingerprint(const std::string& pemFile) {
  std::string command = "openssl x509 -noout -fingerprint -sha256 -in " + pemFile;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe)
    return "";
  char line[512] = {};
  // When openssl prints nothing the text stays empty, and the search for '=' then leads to an
  // empty fingerprint.
  std::string text = fgets(line, sizeof line, pipe) ? line : "";
  pclose(pipe);
  // "sha256 Fingerprint=AB:CD:...\n"
  std::size_t equals = text.find('=');
  if (equals == std::string::npos)
    return "";
  // Turns "sha256 Fingerprint=AB:CD\n" into "AB:CD\n"; the loop then strips the line end.
  text = text.substr(equals + 1);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  return text;
}
