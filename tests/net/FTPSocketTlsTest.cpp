// TFTPSocket over TLS against Debian's vsftpd, started by each test with a
// certificate made for it: logins, listings and transfers on resumed
// sessions, both protocol versions, the encryption setting against a server
// without TLS, and certificates that fail the check.
#include "FTPSocketTestSupport.h"

#include "ExternalServer.h"
#include "LoopbackPeer.h"
#include "NetLogRecorder.h"
#include "TempDir.h"
#include "VsftpdServer.h"
#include "net/TrustStore.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>
#include <poll.h>

#include <algorithm>
#include <future>
#include <random>
#include <set>
#include <thread>
#include <tuple>

namespace {

using TCertificate = VsftpdServer::TCertificate;

void Configure(TFTPSocket& ftp, const VsftpdServer& server, bool localUser = false) {
  ftp.Login.Host = server.Host();
  ftp.Login.Port = static_cast<uint32_t>(server.Port());
  ftp.ResponseTimeout = 3;
  ftp.Login.User = localUser ? VsftpdServer::LocalUser : "anonymous";
  ftp.Login.Password = localUser ? VsftpdServer::LocalPass : "guest@example.com";
  ftp.Login.Encryption = TEncryption::Require;
  ftp.TlsSettings.CAFile = server.Certificates().CaFile();
  ftp.TlsSettings.Trust = std::make_shared<TTrustStore>();
}

// The search goes on one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

// The commands the server logged ("USER", "PASS", ...).
bool ServerSaw(const VsftpdServer& server, const std::string& command) {
  // No closing quote follows the command in the search text, so it matches as a prefix: "AUTH"
  // also finds a logged "AUTH TLS".
  return server.Log().find("FTP command: Client \"" + server.Host() + "\", \"" + command) !=
         std::string::npos;
}

// Despite the name, this returns the listing's whole lines as OnListItem hands them over, which is
// why callers look only at how a line ends.
std::vector<std::string> ListNames(TFTPSocket& ftp) {
  std::vector<std::string> lines;
  ftp.OnListItem = [&](TFTPSocket&, const std::string& item) { lines.push_back(item); };
  ftp.List();
  return lines;
}

// The suites of the TLS connections the server logged, control and data alike.
std::set<std::string> SuitesLogged(const VsftpdServer& server) {
  const std::string log = server.Log();
  const std::string key = "SSL cipher: ";
  std::set<std::string> suites;
  // A suite's name runs from the key to the next comma, quote or line end. Should none follow, the
  // length wraps to a huge value and substr stops at the end of the log. The set folds repeats, so
  // comparing it with a one-element set shows that every logged connection used that suite.
  for (std::size_t at = log.find(key); at != std::string::npos; at = log.find(key, at + 1)) {
    std::size_t begin = at + key.size();
    suites.insert(log.substr(begin, log.find_first_of(",\"\n", begin) - begin));
  }
  return suites;
}

bool AnyEndsWith(const std::vector<std::string>& lines, const std::string& name) {
  // The size check has to come first: for a line shorter than the name the unsigned subtraction
  // would wrap and compare would throw. Callers put a space before the name, so " big.bin" does
  // not match a file called "notbig.bin".
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
    return line.size() >= name.size() &&
           line.compare(line.size() - name.size(), name.size(), name) == 0;
  });
}

struct SessionCase {
  const char* Name;
  bool LocalUser;
  // Highest protocol version the client may use; the rows with 0 set no cap and expect TLS 1.3.
  int MaxVersion;
  const char* Version;
  // The suite the client puts first; this server follows the client's order.
  const char* Suite;
};

// Data connections in either mode, over either family: in passive mode
// the client connects before the command, in active mode the server
// connects back; the handshake follows the server's 1xx reply in both.
struct ModeCase {
  const char* Name;
  bool Passive;
  const char* Host;
};

// Each of the four session rows runs with each of the four modes, sixteen tests in all, each with
// its own server.
class TlsSessionTest : public testing::TestWithParam<std::tuple<SessionCase, ModeCase>> {};

// vsftpd refuses a data connection that does not resume the control
// session (require_ssl_reuse) and an upload that ends without close_notify
// (strict_ssl_read_eof), so every transfer that succeeds shows both.
TEST_P(TlsSessionTest, LoginListAndTransfersOnResumedSessions) {
  const auto& [c, mode] = GetParam();
  VsftpdServer server({.Host = mode.Host});
  SKIP_WITHOUT_VSFTPD(server);
  // The server's folder, with its closing slash.
  const std::string dir = c.LocalUser ? server.LocalDir() + "/" : server.AnonDir() + "/upload/";
  const std::string big = PatternBytes(3 * 1024 * 1024 + 17);
  WriteWholeFile(dir + "big.bin", big);
  TempDir local;

  TFTPSocket ftp;
  Configure(ftp, server, c.LocalUser);
  ftp.Login.Passive = mode.Passive;
  ftp.TlsSettings.MaxVersion = c.MaxVersion;
  VsftpdServer::LogOnFailure printLog(server);
  ftp.Open();
  EXPECT_EQ(ftp.TlsVersion(), c.Version);
  if (!c.LocalUser)
    ftp.ChangeDir("upload");
  EXPECT_TRUE(AnyEndsWith(ListNames(ftp), " big.bin"));
  EXPECT_TRUE(ftp.DataSessionResumed());

  // Downloads and uploads in turn: a session ticket used by an upload must
  // not leave the next data connection without one.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string copy = local.File("copy" + std::to_string(round));
    ftp.RetrieveFile({"big.bin", copy});
    EXPECT_TRUE(ftp.DataSessionResumed());
    EXPECT_TRUE(ReadWholeFile(copy) == big);
    const std::string name = "up" + std::to_string(round).append(".bin");
    const std::string bytes = PatternBytes(700000 + round * 4099).substr(round);
    WriteWholeFile(local.File(name), bytes);
    ftp.StoreFile({name, local.File(name)});
    EXPECT_TRUE(ftp.DataSessionResumed());
    EXPECT_TRUE(ReadWholeFile(dir + name) == bytes);
  }
  EXPECT_TRUE(AnyEndsWith(ListNames(ftp), " up2.bin"));
  ftp.Close();
  const std::string log = server.Log();
  EXPECT_EQ(Count(log, "OK UPLOAD"), 3u) << log;
  EXPECT_EQ(Count(log, "OK DOWNLOAD"), 3u) << log;
  EXPECT_EQ(Count(log, "FAIL"), 0u) << log;
  EXPECT_EQ(SuitesLogged(server), std::set<std::string>{c.Suite}) << log;
  // The mode asked for is the mode used.
  EXPECT_EQ(ServerSaw(server, "EPSV"), mode.Passive);
  EXPECT_FALSE(ServerSaw(server, "PASV"));
}

INSTANTIATE_TEST_SUITE_P(
    VersionsUsersAndModes, TlsSessionTest,
    testing::Combine(testing::Values(SessionCase{"AnonymousTls13", false, 0, "TLS 1.3",
                                                 "TLS_AES_128_GCM_SHA256"},
                                     SessionCase{"LocalUserTls13", true, 0, "TLS 1.3",
                                                 "TLS_AES_128_GCM_SHA256"},
                                     SessionCase{"AnonymousTls12", false, TLS1_2_VERSION, "TLS 1.2",
                                                 "ECDHE-ECDSA-AES128-GCM-SHA256"},
                                     SessionCase{"LocalUserTls12", true, TLS1_2_VERSION, "TLS 1.2",
                                                 "ECDHE-ECDSA-AES128-GCM-SHA256"}),
                     testing::Values(ModeCase{"PassiveIPv4", true, "127.0.0.1"},
                                     ModeCase{"ActiveIPv4", false, "127.0.0.1"},
                                     ModeCase{"PassiveIPv6", true, "::1"},
                                     ModeCase{"ActiveIPv6", false, "::1"})),
    [](const auto& info) {
      // Joins both row names, as in "AnonymousTls13PassiveIPv4". gtest needs names that are unique
      // and made of letters and digits, so keep spaces and dashes out of the tables.
      return std::string(std::get<0>(info.param).Name) + std::get<1>(info.param).Name;
    });

TEST(TlsPlainServerTest, RequireSendsNothingAfterARefusedAuthTls) {
  VsftpdServer server({.Tls = false});
  SKIP_WITHOUT_VSFTPD(server);
  TFTPSocket ftp;
  // The local user has a real password, which must not cross the network in the clear; Configure
  // leaves the setting at Require.
  Configure(ftp, server, true);
  EXPECT_EQ(ErrorOf([&] { ftp.Open(); }),
            "The server does not offer encryption (it refused AUTH TLS), and the settings "
            "require it: nothing more was sent");
  EXPECT_FALSE(ftp.Connected());
  // AUTH TLS in the log shows that the client did ask and was refused; the checks after it show
  // that neither the login nor even a parting QUIT followed.
  EXPECT_TRUE(ServerSaw(server, "AUTH TLS"));
  EXPECT_FALSE(ServerSaw(server, "USER"));
  EXPECT_FALSE(ServerSaw(server, "PASS"));
  EXPECT_FALSE(ServerSaw(server, "QUIT"));
}

TEST(TlsPlainServerTest, AutoGoesOnInTheClear) {
  VsftpdServer server({.Tls = false});
  SKIP_WITHOUT_VSFTPD(server);
  WriteWholeFile(server.AnonDir() + "/plain.txt", "in the clear");
  TempDir local;
  TFTPSocket ftp;
  Configure(ftp, server);
  ftp.Login.Encryption = TEncryption::Auto;
  ftp.Open();
  EXPECT_EQ(ftp.TlsVersion(), "");
  ftp.RetrieveFile({"plain.txt", local.File("plain.txt")});
  EXPECT_EQ(ReadWholeFile(local.File("plain.txt")), "in the clear");
  EXPECT_FALSE(ServerSaw(server, "PBSZ"));
  ftp.Close();
}

// Under "auto" a server whose features (FEAT, before the log-in, once per
// login with the run's hints) list no AUTH TLS is not asked for it; "require"
// asks all the same. Its 230 to USER (no_anon_password) is the login: no PASS.
TEST(TlsPlainServerTest, AutoDoesNotAskAServerWhoseFeaturesListNoTls) {
  VsftpdServer server({.Tls = false});
  SKIP_WITHOUT_VSFTPD(server);
  TServerHints hints;
  struct Case {
    const char* name;
    bool localUser;
    TEncryption encryption;
    bool withHints;
    std::size_t authTlsAfter, passAfter, featAfter;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"first anonymous", false, TEncryption::Auto, true, 0, 0, 1, "(no error)"},
      {"second anonymous", false, TEncryption::Auto, true, 0, 0, 1, "(no error)"},
      {"local user", true, TEncryption::Auto, true, 0, 1, 2, "(no error)"},
      {"local user again", true, TEncryption::Auto, true, 0, 2, 2, "(no error)"},
      {"require", false, TEncryption::Require, true, 1, 2, 2,
       "The server does not offer encryption (it refused AUTH TLS), and the settings require it: "
       "nothing more was sent"},
      {"no hints", false, TEncryption::Auto, false, 1, 2, 3, "(no error)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFTPSocket ftp;
    Configure(ftp, server, c.localUser);
    ftp.Login.Encryption = c.encryption;
    ftp.Hints = c.withHints ? &hints : nullptr;
    EXPECT_EQ(ErrorOf([&] {
                ftp.Open();
                ListNames(ftp);
              }),
              c.error);
    ftp.Close();
    const std::string log = server.Log();
    EXPECT_EQ(Count(log, "\", \"AUTH TLS\""), c.authTlsAfter);
    EXPECT_EQ(Count(log, "\", \"PASS"), c.passAfter);
    EXPECT_EQ(Count(log, "\", \"FEAT\""), c.featAfter);
  }
}

// A server without FEAT is asked AUTH TLS under "auto"; with the run's hints
// one that refused it is not asked again by that login, another login still
// asks.
TEST(TlsPlainServerTest, AutoAsksARefusingServerWithoutFeatOncePerLogin) {
  TempDir root;
  const std::string password = "pw" + std::to_string(std::random_device()());
  auto server = StartFtpServer(root.Path(),
                               {"--without", "FEAT", "--user", "tester", "--password", password});
  ASSERT_TRUE(server->Running());
  NetLogRecorder log;
  TServerHints hints;
  const struct {
    const char* Tag;
    const char* User;
    std::size_t AuthTls;
  } cases[] = {{"first", "anonymous", 1}, {"second", "anonymous", 0}, {"other", "tester", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Tag);
    TFTPSocket ftp;
    ftp.LogTag = c.Tag;
    ftp.Hints = &hints;
    ftp.Login.Encryption = TEncryption::Auto;
    LogInTo(ftp, server->Port(), c.User, c.User == std::string("tester") ? password : "me@home");
    EXPECT_TRUE(ftp.Features().Empty());
    ftp.Close();
    const auto lines = log.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), std::string(c.Tag) + " > AUTH TLS"),
              static_cast<std::ptrdiff_t>(c.AuthTls));
  }
}

TEST(TlsPlainServerTest, OffNeverAsksForTls) {
  VsftpdServer server;
  SKIP_WITHOUT_VSFTPD(server);
  TFTPSocket ftp;
  Configure(ftp, server);
  ftp.Login.Encryption = TEncryption::Off;
  ftp.Open(); // anonymous logins may stay in the clear on this server
  EXPECT_EQ(ftp.TlsVersion(), "");
  ftp.Close();
  EXPECT_FALSE(ServerSaw(server, "AUTH"));
}

struct SuiteCase {
  const char* Name;
  const char* ServerSuite;
};

class TlsServerSuiteTest : public testing::TestWithParam<SuiteCase> {};

// A TLS 1.2 server that offers only one suite, ours or an older one, is
// still reached, its data connections resuming the session.
TEST_P(TlsServerSuiteTest, TheServersOnlySuiteIsTaken) {
  const SuiteCase& c = GetParam();
  VsftpdServer server({.Ciphers = c.ServerSuite});
  SKIP_WITHOUT_VSFTPD(server);
  TFTPSocket ftp;
  Configure(ftp, server, true);
  // The suites in the table belong to TLS 1.2. Without the cap both sides could agree on TLS 1.3,
  // which has its own suites, and the row's suite would never be used.
  ftp.TlsSettings.MaxVersion = TLS1_2_VERSION;
  VsftpdServer::LogOnFailure printLog(server);
  ASSERT_EQ(ErrorOf([&] { ftp.Open(); }), "(no error)");
  // Called for the data connection it opens; the lines themselves do not matter here.
  ListNames(ftp);
  EXPECT_TRUE(ftp.DataSessionResumed());
  ftp.Close();
  EXPECT_EQ(SuitesLogged(server), std::set<std::string>{c.ServerSuite});
}

INSTANTIATE_TEST_SUITE_P(Suites, TlsServerSuiteTest,
                         testing::Values(SuiteCase{"Aes256Gcm", "ECDHE-ECDSA-AES256-GCM-SHA384"},
                                         SuiteCase{"ChaCha20", "ECDHE-ECDSA-CHACHA20-POLY1305"},
                                         SuiteCase{"CbcSha256", "ECDHE-ECDSA-AES128-SHA256"},
                                         SuiteCase{"CbcSha1", "ECDHE-ECDSA-AES256-SHA"}),
                         [](const auto& info) { return std::string(info.param.Name); });

struct RefusedCase {
  const char* Name;
  TCertificate Certificate;
  bool GiveCaFile;
  const char* Problem;
};

// No OnCertificate handler is set in these tests, so a certificate that fails the check cannot be
// accepted by anyone and Open() has to give up.
class TlsRefusedCertificateTest : public testing::TestWithParam<RefusedCase> {};

// Nobody to ask (the workers' case): refused before the login, nothing sent.
TEST_P(TlsRefusedCertificateTest, FailsBeforeTheLogin) {
  const RefusedCase& c = GetParam();
  VsftpdServer server({.Certificate = c.Certificate});
  SKIP_WITHOUT_VSFTPD(server);
  TFTPSocket ftp;
  Configure(ftp, server, true);
  // Without the authority's file the client cannot trace even the good certificate to an issuer it
  // knows.
  if (!c.GiveCaFile)
    ftp.TlsSettings.CAFile.clear();
  if (c.Certificate == TCertificate::Expired)
    std::this_thread::sleep_for(std::chrono::milliseconds(1100)); // past its last second
  std::string error = ErrorOf([&] { ftp.Open(); });
  // The whole text is compared, with the port taken from the running server and the row's problem
  // in the brackets.
  EXPECT_EQ(error, "The certificate of 127.0.0.1:" + std::to_string(server.Port()) +
                       " is not trusted (" + c.Problem +
                       "); connect to the server in the main window to decide about it");
  EXPECT_FALSE(ftp.Connected());
  EXPECT_FALSE(ServerSaw(server, "USER"));
}

// The first three rows hand over the authority file, so the fault lies in the certificate itself;
// the last has a good certificate and lacks only the file.
INSTANTIATE_TEST_SUITE_P(
    Certificates, TlsRefusedCertificateTest,
    testing::Values(RefusedCase{"SelfSigned", TCertificate::SelfSigned, true,
                                "self-signed certificate"},
                    RefusedCase{"OtherName", TCertificate::WrongName, true, "IP address mismatch"},
                    RefusedCase{"Expired", TCertificate::Expired, true, "certificate has expired"},
                    RefusedCase{"AuthorityNotGiven", TCertificate::Trusted, false,
                                "unable to get local issuer certificate"}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(TlsCertificateFileTest, AnUnreadableFileFailsBeforeConnecting) {
  TFTPSocket ftp;
  ftp.Login.Host = "127.0.0.1";
  ftp.Login.Port = static_cast<uint32_t>(UnusedPort());
  ftp.Login.Encryption = TEncryption::Auto;
  ftp.TlsSettings.CAFile = "/nonexistent/company-ca.pem";
  EXPECT_EQ(ErrorOf([&] { ftp.Open(); }),
            "The certificate file '/nonexistent/company-ca.pem' could not be read");
}

// One answer to the certificate question and what it must leave behind. A stored fingerprint and
// trust for this run are separate: TrustAlways gives only the first, ConnectOnce only the second,
// Cancel neither.
struct AnswerCase {
  const char* Name;
  bool StoredBefore; // a different fingerprint was trusted before
  TTrustAnswer Answer;
  TTrustVerdict Asked;
  bool Connects;
  bool StoredAfter; // the server's fingerprint is stored afterwards
  bool TrustedForRun;
};

class TlsTrustAnswerTest : public testing::TestWithParam<AnswerCase> {};

TEST_P(TlsTrustAnswerTest, TheAnswerDecidesAndIsRemembered) {
  const AnswerCase& c = GetParam();
  VsftpdServer server({.Certificate = TCertificate::SelfSigned});
  SKIP_WITHOUT_VSFTPD(server);
  // With the SelfSigned setting the server presents OtherCert, so its fingerprint is the one the
  // client should report.
  const std::string fingerprint = TestCertificates::Fingerprint(server.Certificates().OtherCert());
  ASSERT_FALSE(fingerprint.empty());
  TFTPSocket ftp;
  Configure(ftp, server, true);
  // Host and port together name the server, both in the trust store and in the messages.
  const std::string key = "127.0.0.1:" + std::to_string(server.Port());
  // The same store the client uses, so what Open() changes is visible here.
  auto& trust = *ftp.TlsSettings.Trust;
  if (c.StoredBefore)
    trust.Load(key, "00:11:22");
  // The handler is attached after the earlier fingerprint was loaded, so only what the answer
  // causes to be stored is recorded.
  std::vector<std::pair<std::string, std::string>> written;
  trust.OnStore = [&](const std::string& k, const std::string& f) { written.push_back({k, f}); };
  std::vector<TTrustVerdict> asked;
  // Plays the user: checks what would be shown, notes why the question was asked and gives the
  // row's answer.
  ftp.OnCertificate = [&](const TTlsCertificate& certificate, TTrustVerdict verdict,
                          const std::string& named) {
    EXPECT_EQ(named, key);
    EXPECT_EQ(certificate.Fingerprint, fingerprint);
    EXPECT_EQ(certificate.Problem, "self-signed certificate");
    EXPECT_NE(certificate.Subject.find("O=Somebody Else"), std::string::npos);
    EXPECT_FALSE(certificate.NotAfter.empty());
    asked.push_back(verdict);
    return c.Answer;
  };

  std::string error = ErrorOf([&] { ftp.Open(); });
  // Exactly one question, and of the right kind: AskChanged where another fingerprint was stored
  // before, AskUntrusted otherwise.
  EXPECT_EQ(asked, std::vector<TTrustVerdict>{c.Asked});
  EXPECT_EQ(ftp.Connected(), c.Connects);
  // The question comes before the login, so after Cancel the server must not have seen a user
  // name.
  EXPECT_EQ(ServerSaw(server, "USER"), c.Connects);
  if (!c.Connects) {
    EXPECT_EQ(error, "Connection closed: the certificate of " + key + " was not trusted");
  }
  EXPECT_EQ(trust.Stored(key) == fingerprint, c.StoredAfter);
  EXPECT_EQ(written.size(), c.StoredAfter ? 1u : 0u);
  EXPECT_EQ(trust.TrustedForRun(key, fingerprint), c.TrustedForRun);
  if (!c.Connects)
    return;
  // Trusted now: the next login asks nothing and transfers on the resumed session.
  ftp.Open();
  // Counts over both logins: a second question would make this 2. For ConnectOnce it is the trust
  // for this run that answers, as nothing was stored.
  EXPECT_EQ(asked.size(), 1u);
  ListNames(ftp);
  EXPECT_TRUE(ftp.DataSessionResumed());
  ftp.Close();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, TlsTrustAnswerTest,
    testing::Values(AnswerCase{"TrustAlways", false, TTrustAnswer::TrustAlways,
                               TTrustVerdict::AskUntrusted, true, true, false},
                    AnswerCase{"ConnectOnce", false, TTrustAnswer::ConnectOnce,
                               TTrustVerdict::AskUntrusted, true, false, true},
                    AnswerCase{"Cancel", false, TTrustAnswer::Cancel, TTrustVerdict::AskUntrusted,
                               false, false, false},
                    AnswerCase{"ChangedTrustNew", true, TTrustAnswer::TrustAlways,
                               TTrustVerdict::AskChanged, true, true, false},
                    AnswerCase{"ChangedCancel", true, TTrustAnswer::Cancel,
                               TTrustVerdict::AskChanged, false, false, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// Servers that say yes to AUTH TLS and then do not speak it: each ends within
// the time-out with a clear message, the connection closed and the login unsent.
struct BrokenCase {
  const char* Name;
  const char* AfterGoAhead; // sent with the "234" line, or after the client's hello
  // False sends the text in one piece with the go-ahead, before any handshake; true holds it back
  // until the client has begun its own.
  bool Later;
  bool HangUp;
  const char* Error;
};

class TlsBrokenServerTest : public testing::TestWithParam<BrokenCase> {};

TEST_P(TlsBrokenServerTest, EndsWithinTheTimeoutAndSendsNoLogin) {
  const BrokenCase& c = GetParam();
  // What the client sent after the go-ahead, handed over once the peer is done.
  std::promise<std::string> afterwards;
  LoopbackPeer peer([&](PeerConnection& conn) {
    conn.Send("220 ready\r\n");
    if (conn.ReadLine() == "FEAT\r\n")
      conn.Send("211-Features:\r\n AUTH TLS\r\n211 End\r\n");
    if (conn.ReadLine() != "AUTH TLS\r\n") {
      afterwards.set_value("(no AUTH TLS)");
      return;
    }
    conn.Send(std::string("234 go ahead\r\n") + (c.Later ? "" : c.AfterGoAhead));
    if (c.Later) {
      pollfd hello{conn.Fd(), POLLIN, 0};
      poll(&hello, 1, 2000);
      conn.Send(c.AfterGoAhead);
    }
    if (c.HangUp)
      conn.Close();
    afterwards.set_value(c.HangUp ? "" : conn.ReadAll(4000));
  });
  TFTPSocket ftp;
  ftp.Login.Host = "127.0.0.1";
  ftp.Login.Port = static_cast<uint32_t>(peer.Port());
  ftp.ResponseTimeout = 2;
  ftp.Login.Encryption = TEncryption::Auto;
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(ErrorOf([&] { ftp.Open(); }), c.Error);
  EXPECT_LT(SecondsSince(started), 3.5);
  EXPECT_FALSE(ftp.Connected());
  ftp.Close();
  auto sent = afterwards.get_future();
  ASSERT_EQ(sent.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(sent.get().find("user"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, TlsBrokenServerTest,
    testing::Values(
        BrokenCase{"Silent", "", false, false, "TLS handshake with the server timed out"},
        BrokenCase{"HangsUp", "", true, true,
                   "TLS handshake with the server failed: the server closed the connection"},
        BrokenCase{"Garbage", "HTTP/1.1 400 Bad Request\r\n\r\n", true, false,
                   "TLS handshake with the server failed: wrong version number"},
        BrokenCase{"ClearTextReply", "331 send your password\r\n", false, false,
                   "TLS handshake with the server failed: the server sent data before it"}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
