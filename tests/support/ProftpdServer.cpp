#include "ProftpdServer.h"

#include "TestCertificates.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <random>

const char* const ProftpdServer::User = "digester";
const char* const ProftpdServer::Pass = "digest-Secret-4";

namespace {

// The password above, as `openssl passwd -6 -salt quillfen` makes it.
const char* const PassHash =
    "$6$quillfen$On.k2I/iyme4FGCT0O2jgj2Sa0wp.ZhTkPzVxDwlAij190l64hVvVIBy6zeZzqjCPx71ooGINB/"
    "xdaoXnS8A81";

std::string CacheDir() {
  return QUILLFEN_PROFTPD_CACHE;
}
std::string Unpacked() {
  return CacheDir() + "/root";
}

// Test processes run in parallel: the lock lets one of them fetch and unpack, the others
// wait and find the binary there.
bool EnsureUnpacked() {
  static std::once_flag once;
  static bool done = false;
  std::call_once(once, [] {
    const std::string cache = CacheDir();
    std::filesystem::create_directories(cache);
    done =
        RunQuietly("flock " + cache + "/.lock sh -c 'test -x " + Unpacked() +
                   "/usr/sbin/proftpd || (cd " + cache +
                   " && rm -f proftpd-core_*.deb && apt-get download proftpd-core && dpkg-deb -x "
                   "proftpd-core_*.deb " +
                   Unpacked() + ")'");
  });
  return done;
}

} // namespace

std::string ProftpdServer::Binary() {
  if (!EnsureUnpacked())
    return "";
  return Unpacked() + "/usr/sbin/proftpd";
}

ProftpdServer::ProftpdServer(const TOptions& options) {
  FSkippable = true;
  if (geteuid() != 0) {
    FUnavailable = "ProFTPD tests need root (its user logs in as root)";
    return;
  }
  const std::string binary = Binary();
  if (binary.empty()) {
    FUnavailable = "ProFTPD could not be fetched and unpacked (apt-get download proftpd-core)";
    return;
  }
  // From here on a server that does not start is a fault (a library missing from the
  // Makefile's packages, a configuration it refuses), not a lack of the machine.
  FSkippable = false;
  namespace fs = std::filesystem;
  fs::create_directories(Root());
  chmod(FDir.Path().c_str(), 0755);
  WriteWholeFile(FDir.File("passwd"),
                 std::string(User) + ":" + PassHash + ":0:0::" + Root() + ":/bin/sh\n");
  WriteWholeFile(FDir.File("group"), "root:x:0:\n");
  // ProFTPD refuses account files that others can read.
  chmod(FDir.File("passwd").c_str(), 0600);
  chmod(FDir.File("group").c_str(), 0600);
  // Ports below the ephemeral range, as for vsftpd: a passing data listener cannot be
  // taken for the server.
  std::mt19937 random(std::random_device{}());
  for (int attempt = 0; attempt < 5 && !Greets(); ++attempt) {
    int port = 20000 + static_cast<int>(random() % 12000);
    FServer = std::make_unique<ExternalServer>(
        std::vector<std::string>{binary, "-n", "-q", "-c", WriteConfig(options, port)}, port);
  }
  if (!Greets())
    FUnavailable = "ProFTPD did not start: " + Log();
}

ProftpdServer::~ProftpdServer() = default;

bool ProftpdServer::Greets() const {
  return FServer && FServer->Running() && GreetsWith(Host(), FServer->Port(), Banner());
}

// Names this server's folder: a port clash with another test's server cannot pass for a start.
std::string ProftpdServer::Banner() const {
  return "ProFTPD test server " + FDir.Path();
}

std::string ProftpdServer::Log() const {
  return ReadWholeFile(FDir.File("proftpd.log"));
}

ProftpdServer::LogOnFailure::~LogOnFailure() {
  if (testing::Test::HasFailure() || std::uncaught_exceptions() > 0)
    std::cerr << "ProFTPD log:\n" << FServer.Log();
}

std::string ProftpdServer::WriteConfig(const TOptions& options, int port) const {
  const std::string dir = FDir.Path();
  std::string config = "ServerType standalone\n"
                       "ServerName \"Quillfen test\"\n"
                       "ServerIdent on \"" +
                       Banner() +
                       "\"\n"
                       "DefaultAddress 127.0.0.1\nSocketBindTight on\nUseIPv6 off\n"
                       "Port " +
                       std::to_string(port) +
                       "\nUser root\nGroup root\nRootLogin on\nUseReverseDNS off\n"
                       "PidFile " +
                       dir + "/proftpd.pid\nScoreboardFile " + dir +
                       "/proftpd.scoreboard\n"
                       "DelayTable none\nDelayEngine off\nWtmpLog off\nTransferLog none\n"
                       "SystemLog " +
                       dir + "/proftpd.log\nDebugLevel 0\n" + "AuthOrder mod_auth_file.c\n" +
                       "AuthUserFile " + dir + "/passwd\nAuthGroupFile " + dir +
                       "/group\nRequireValidShell off\nDefaultRoot ~\nUmask 022\n"
                       "AllowOverwrite on\nAllowStoreRestart on\nAllowRetrieveRestart on\n"
                       "MaxInstances 50\n";
  if (options.Digest)
    config += "ModulePath " + Unpacked() +
              "/usr/lib/proftpd\nLoadModule mod_digest.c\n"
              "DigestEngine on\nDigestAlgorithms " +
              options.Algorithms + "\nDigestCache off\n";
  std::string file = FDir.File("proftpd.conf");
  WriteWholeFile(file, config);
  return file;
}
