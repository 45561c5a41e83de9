// The worker over TLS against Debian's vsftpd: jobs on the parked connection
// resume its session, and a certificate nobody trusted fails the job
// without a question.
#include "QueueTestSupport.h"

#include "TempDir.h"
#include "VsftpdServer.h"
#include "net/FTPSocket.h"
#include "net/TrustStore.h"
#include "platform/FileUtils.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using TCertificate = VsftpdServer::TCertificate;

// Holds an engine with one slot, so jobs run one after another and can share the parked
// connection. UseServer must come before Job, which copies the port, the folder and the login into
// the item at the time of the call.
class QueueTlsTest : public testing::Test {
protected:
  void TearDown() override { EXPECT_TRUE(Window.WaitForDone(0)); }

  void UseServer(const VsftpdServer& server) {
    Port = server.Port();
    RemoteDir = server.LocalDir(); // the local user is not kept in a chroot
    TTlsSettings settings;
    settings.CAFile = server.Certificates().CaFile();
    // The engine gets the same store object the test holds. A test that puts another store into
    // Trust must do so before UseServer, or the engine keeps asking the old one.
    settings.Trust = Trust;
    Window.Queue.SetTlsSettings(settings);
  }

  TQueueItem Job(TTransferKind kind, const std::string& name, const std::string& local) {
    return {.Kind = kind,
            .RemoteName = name,
            .RemoteDir = RemoteDir,
            .LocalName = local,
            .Login = Login()};
  }

  TFtpLogin Login() const {
    return {.Host = "127.0.0.1",
            .Port = static_cast<uint32_t>(Port),
            .Kind = TLoginKind::Named,
            .User = VsftpdServer::LocalUser,
            .Password = VsftpdServer::LocalPass,
            .Passive = Passive,
            .Encryption = TEncryption::Require};
  }

  // Declared before Window and so destroyed after it: the folder object outlives the engine that
  // writes into it.
  TempDir Local;
  EngineWindow Window{3};
  std::shared_ptr<TTrustStore> Trust = std::make_shared<TTrustStore>();
  int Port = 0;
  std::string RemoteDir;
  bool Passive = true;
};

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  // Goes on one character after each match, so overlapping matches count too: "aa" is found twice
  // in "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++count;
  return count;
}

struct ModeCase {
  const char* Name;
  bool Passive;
};

// A class of its own, so that only the tests written for it run once per mode; the TEST_F tests
// below stay without a parameter.
class QueueTlsModeTest : public QueueTlsTest, public testing::WithParamInterface<ModeCase> {};

// vsftpd refuses a data connection that does not resume the session, so
// jobs that succeed on one login show that the parked connection's session
// was resumed by each of them, uploads between downloads included.
TEST_P(QueueTlsModeTest, JobsOnTheParkedConnectionResumeItsSession) {
  // Must be set before the first Job call, because Login copies it into each item.
  Passive = GetParam().Passive;
  VsftpdServer server;
  SKIP_WITHOUT_VSFTPD(server);
  VsftpdServer::LogOnFailure printLog(server);
  // The different ending shows a transfer that lost its tail, which a run of one letter alone
  // would not make plain.
  const std::string bytes = std::string(300000, 'q') + "end";
  WriteWholeFile(server.LocalDir() + "/down.bin", bytes);
  WriteWholeFile(Local.File("up.bin"), "uploaded over TLS");
  UseServer(server);

  Window.Queue.AddBatch({Job(TTransferKind::Download, "down.bin", Local.File("1.bin"))});
  // Each job is waited for before the next is queued, so the next one finds the connection parked
  // and not busy.
  ASSERT_TRUE(Window.WaitForDone(1));
  Window.Queue.AddBatch({Job(TTransferKind::Upload, "up.bin", Local.File("up.bin"))});
  ASSERT_TRUE(Window.WaitForDone(2));
  Window.Queue.AddBatch({Job(TTransferKind::Download, "down.bin", Local.File("2.bin"))});
  ASSERT_TRUE(Window.WaitForDone(3));

  // The streamed text is evaluated only when the check fails. On an empty list front() would be
  // undefined.
  EXPECT_TRUE(Window.Errors().empty()) << Window.Errors().front();
  // The first flag is success, the second is true for a download and false for an upload.
  EXPECT_EQ(Window.Dones(), (std::vector<uint32_t>{PackDone(true, true), PackDone(true, false),
                                                   PackDone(true, true)}));
  // Compared inside EXPECT_TRUE, so a difference does not print 300,003 bytes twice.
  EXPECT_TRUE(ReadWholeFile(Local.File("1.bin")) == bytes);
  EXPECT_TRUE(ReadWholeFile(Local.File("2.bin")) == bytes);
  EXPECT_EQ(ReadWholeFile(server.LocalDir() + "/up.bin"), "uploaded over TLS");
  const std::string log = server.Log();
  // Three jobs but a single login: the connection was kept, not opened anew.
  EXPECT_EQ(Count(log, "OK LOGIN"), 1u);
  EXPECT_EQ(Count(log, "OK DOWNLOAD"), 2u);
  EXPECT_EQ(Count(log, "OK UPLOAD"), 1u);
  EXPECT_EQ(Count(log, "No SSL session reuse"), 0u);
  // Passive mode sends one EPSV for each of the three transfers. In active mode the count must be
  // something other than 3.
  EXPECT_EQ(Count(log, "\"EPSV\"") == 3, Passive) << log;
}

INSTANTIATE_TEST_SUITE_P(Modes, QueueTlsModeTest,
                         testing::Values(ModeCase{"Passive", true}, ModeCase{"Active", false}),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST_F(QueueTlsTest, AnUntrustedCertificateFailsTheJobWithoutAQuestion) {
  VsftpdServer server({.Certificate = TCertificate::SelfSigned});
  SKIP_WITHOUT_VSFTPD(server);
  WriteWholeFile(server.LocalDir() + "/down.bin", "data");
  UseServer(server);
  Window.Queue.AddBatch({Job(TTransferKind::Download, "down.bin", Local.File("down.bin"))});
  ASSERT_TRUE(Window.WaitForDone(1));
  ASSERT_EQ(Window.Errors().size(), 1u);
  EXPECT_EQ(Window.Errors().front(),
            "Error downloading 'down.bin'\r\rThe certificate of 127.0.0.1:" + std::to_string(Port) +
                " is not trusted (self-signed certificate); connect to the server in the main "
                "window to decide about it");
  EXPECT_EQ(Window.Dones(), std::vector<uint32_t>{PackDone(false, true)});
  // The failed job must not leave even an empty file under the target name.
  EXPECT_NE(access(Local.File("down.bin").c_str(), F_OK), 0);
  // The connection ends before the login starts, so neither name nor password goes to a server
  // that is not trusted.
  EXPECT_EQ(Count(server.Log(), "USER"), 0u);
}

// What the user trusted in the window (for good or for this run) the worker accepts.
TEST_F(QueueTlsTest, ACertificateTheUserTrustedIsAccepted) {
  for (bool forRun : {false, true}) {
    SCOPED_TRACE(forRun ? "for this run" : "stored");
    VsftpdServer server({.Certificate = TCertificate::SelfSigned});
    SKIP_WITHOUT_VSFTPD(server);
    WriteWholeFile(server.LocalDir() + "/down.bin", "data");
    // A new store for each pass, so that what the first pass stored cannot vouch for the second.
    Trust = std::make_shared<TTrustStore>();
    const std::string key = "127.0.0.1:" + std::to_string(server.Port());
    const std::string fingerprint =
        TestCertificates::Fingerprint(server.Certificates().OtherCert());
    if (forRun)
      Trust->TrustForRun(key, fingerprint);
    else
      Trust->Load(key, fingerprint);
    UseServer(server);
    // Both passes share one Window, whose events add up: the first waits for 1 finished job, the
    // second for 2.
    const std::size_t before = Window.Dones().size();
    Window.Queue.AddBatch({Job(TTransferKind::Download, "down.bin", Local.File("down.bin"))});
    ASSERT_TRUE(Window.WaitForDone(before + 1));
    EXPECT_TRUE(Window.Errors().empty());
    EXPECT_EQ(ReadWholeFile(Local.File("down.bin")), "data");
  }
}

} // namespace
