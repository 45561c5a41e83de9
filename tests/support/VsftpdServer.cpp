#include "VsftpdServer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <exception>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <random>

const char* const VsftpdServer::LocalUser = "quillfentls";
const char* const VsftpdServer::LocalPass = "tls-Secret-7";

namespace {

const char* const Vsftpd = "/usr/sbin/vsftpd";

// The account stays for the rest of the test run (it owns nothing).
bool EnsureLocalUser() {
  static std::once_flag once;
  static bool made = false;
  std::call_once(once, [] {
    // Test processes run in parallel; the lock keeps them off each other's
    // changes to the account files. The home is "/": the server changes
    // there before it changes to its local_root.
    std::string user = VsftpdServer::LocalUser;
    made = RunQuietly("flock /tmp/quillfen-test-user.lock sh -c '(id " + user +
                      " || useradd --no-create-home --home-dir / --shell /bin/sh " + user +
                      ") && echo " + user + ":" + VsftpdServer::LocalPass + " | chpasswd'");
  });
  return made;
}

std::string Why() {
  if (geteuid() != 0)
    return "vsftpd tests need root (the server switches users)";
  if (access(Vsftpd, X_OK) != 0)
    return "Debian's vsftpd is not installed";
  if (!RunQuietly("openssl version"))
    return "the openssl command is not installed";
  return "";
}

} // namespace

VsftpdServer::VsftpdServer(const TOptions& options) : FHost(options.Host) {
  FUnavailable = Why();
  FSkippable = !FUnavailable.empty();
  if (FSkippable)
    return;
  namespace fs = std::filesystem;
  const std::string root = FDir.Path();
  for (const char* sub : {"/empty", "/anon", "/anon/upload", "/local", "/certs"})
    fs::create_directories(root + sub);
  // The server's users must reach their folders; its chroot folder must not be writable.
  chmod(root.c_str(), 0755);
  chmod((root + "/anon").c_str(), 0755);
  chmod((root + "/anon/upload").c_str(), 0777);
  chmod((root + "/local").c_str(), 0777);
  FCertificates = std::make_unique<TestCertificates>(root + "/certs");
  if (!FCertificates->Made()) {
    FUnavailable = "the test certificates could not be made with openssl";
    return;
  }
  if (!EnsureLocalUser()) {
    FUnavailable = "the local test user could not be made";
    return;
  }
  // Ports below the ephemeral range: a port handed out by the system for a
  // moment could meanwhile be another test's data listener, which the start
  // probe would take for the server.
  std::mt19937 random(std::random_device{}());
  for (int attempt = 0; attempt < 5 && !GreetsAsVsftpd(); ++attempt) {
    int port = 20000 + static_cast<int>(random() % 12000);
    FServer = std::make_unique<ExternalServer>(
        std::vector<std::string>{Vsftpd, WriteConfig(options, port)}, port, 10000, FHost);
  }
  if (!GreetsAsVsftpd())
    FUnavailable = "vsftpd did not start: " + Log();
}

VsftpdServer::~VsftpdServer() = default;

bool VsftpdServer::GreetsAsVsftpd() const {
  if (!FServer || !FServer->Running())
    return false;
  return GreetsWith(FHost, FServer->Port(), Banner());
}

VsftpdServer::LogOnFailure::~LogOnFailure() {
  if (testing::Test::HasFailure() || std::uncaught_exceptions() > 0)
    std::cerr << "vsftpd log:\n" << FServer.Log();
}

// Names this server's folder: a port clash with another test's vsftpd cannot
// pass for a start.
std::string VsftpdServer::Banner() const {
  return "vsFTPd test server " + FDir.Path();
}

std::string VsftpdServer::Log() const {
  return ReadWholeFile(FDir.File("vsftpd.log"));
}

std::string VsftpdServer::WriteConfig(const TOptions& options, int port) const {
  const std::string root = FDir.Path();
  std::string cert = FCertificates->ServerCert(), key = FCertificates->ServerKey();
  if (options.Certificate == TCertificate::SelfSigned) {
    cert = FCertificates->OtherCert();
    key = FCertificates->OtherKey();
  } else if (options.Certificate == TCertificate::Expired) {
    cert = FCertificates->ExpiredCert();
    key = FCertificates->ExpiredKey();
  } else if (options.Certificate == TCertificate::WrongName) {
    cert = FCertificates->WrongNameCert();
    key = FCertificates->WrongNameKey();
  }
  // One listener, in the family of the host asked for.
  std::string listen = FHost.find(':') == std::string::npos
                           ? "listen=YES\nlisten_address=" + FHost + "\n"
                           : "listen=NO\nlisten_ipv6=YES\nlisten_address6=" + FHost + "\n";
  std::string config = listen + "listen_port=" + std::to_string(port) +
                       "\nbackground=NO\nftpd_banner=" + Banner() +
                       "\n"
                       "anonymous_enable=YES\nanon_root=" +
                       root +
                       "/anon\nanon_upload_enable=YES\nanon_other_write_enable=YES\n"
                       "anon_umask=022\nno_anon_password=YES\n"
                       "local_enable=YES\nwrite_enable=YES\nlocal_umask=022\nlocal_root=" +
                       root +
                       "/local\npam_service_name=vsftpd\n"
                       "secure_chroot_dir=" +
                       root +
                       "/empty\n"
                       "pasv_enable=YES\nport_enable=YES\nconnect_from_port_20=NO\n"
                       "seccomp_sandbox=NO\nisolate=NO\nisolate_network=NO\n"
                       "max_per_ip=50\nmax_clients=50\n"
                       "xferlog_enable=YES\nxferlog_std_format=NO\nlog_ftp_protocol=YES\n"
                       "vsftpd_log_file=" +
                       FDir.File("vsftpd.log") + "\n";
  if (options.Tls)
    config += "ssl_enable=YES\nrsa_cert_file=" + cert + "\nrsa_private_key_file=" + key +
              "\nssl_ciphers=" + options.Ciphers +
              "\nallow_anon_ssl=YES\nforce_anon_data_ssl=YES\n"
              "require_ssl_reuse=YES\nforce_local_logins_ssl=YES\nforce_local_data_ssl=YES\n"
              "strict_ssl_read_eof=YES\ndebug_ssl=YES\n";
  std::string file = FDir.File("vsftpd.conf");
  WriteWholeFile(file, config);
  return file;
}
