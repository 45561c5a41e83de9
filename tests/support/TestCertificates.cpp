#include "TestCertificates.h"

#include "TempDir.h"

#include <cstdio>
#include <cstdlib>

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
  FMade = RunQuietly("openssl req -x509 " + Key + " -keyout " + f + "ca.key -out " + f +
                     "ca.pem -days 2 -subj '/CN=Quillfen Test CA' -addext "
                     "basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign") &&
          RunQuietly("openssl req " + Key + " -keyout " + f + "server.key -out " + f +
                     "server.csr -subj '/CN=127.0.0.1'") &&
          RunQuietly("openssl x509 -req -in " + f + "server.csr -CA " + f + "ca.pem -CAkey " + f +
                     "ca.key -CAcreateserial -out " + f + "server.pem -days 2 -extfile " + f +
                     "server.ext") &&
          RunQuietly("openssl req " + Key + " -keyout " + f + "wrongname.key -out " + f +
                     "wrongname.csr -subj '/CN=ftp.example.org'") &&
          RunQuietly("openssl x509 -req -in " + f + "wrongname.csr -CA " + f + "ca.pem -CAkey " +
                     f + "ca.key -CAcreateserial -out " + f + "wrongname.pem -days 2 -extfile " +
                     f + "wrongname.ext") &&
          RunQuietly("openssl req " + Key + " -keyout " + f + "expired.key -out " + f +
                     "expired.csr -subj '/CN=127.0.0.1'") &&
          RunQuietly("openssl x509 -req -in " + f + "expired.csr -CA " + f + "ca.pem -CAkey " + f +
                     "ca.key -CAcreateserial -out " + f + "expired.pem -days 0 -extfile " + f +
                     "server.ext") &&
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
  std::string text = fgets(line, sizeof line, pipe) ? line : "";
  pclose(pipe);
  // "sha256 Fingerprint=AB:CD:...\n"
  std::size_t equals = text.find('=');
  if (equals == std::string::npos)
    return "";
  text = text.substr(equals + 1);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  return text;
}
