// Servers that break TLS in ways no real server can be made to: a fake
// control peer that speaks TLS after AUTH TLS (with the test certificate),
// then drops it mid-session or offers a data connection without TLS.
#include "FTPSocketTestSupport.h"

#include "LoopbackPeer.h"
#include "TempDir.h"
#include "TestCertificates.h"
#include "net/TrustStore.h"

#include <gtest/gtest.h>

#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace {

// The server side of TLS on a peer's blocking connection.
class TlsServerSide {
public:
  TlsServerSide(const TestCertificates& certificates, int fd) {
    FContext = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_file(FContext, certificates.ServerCert().c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(FContext, certificates.ServerKey().c_str(), SSL_FILETYPE_PEM);
    FSsl = SSL_new(FContext);
    SSL_set_fd(FSsl, fd);
    FAccepted = SSL_accept(FSsl) == 1;
  }
  ~TlsServerSide() {
    SSL_free(FSsl);
    SSL_CTX_free(FContext);
  }
  bool Accepted() const { return FAccepted; }
  void Send(const std::string& text) {
    SSL_write(FSsl, text.data(), static_cast<int>(text.size()));
  }
  // One command line without CR LF; empty when the client has gone.
  std::string ReadLine() {
    std::string line;
    char c = 0;
    while (SSL_read(FSsl, &c, 1) == 1) {
      if (c == '\n')
        return line.substr(0, line.size() - (!line.empty() && line.back() == '\r'));
      line += c;
    }
    return "";
  }

private:
  SSL_CTX* FContext = nullptr;
  SSL* FSsl = nullptr;
  bool FAccepted = false;
};

enum class TFault { DropsTls, DataWithoutTls, Silent };

struct FaultCase {
  const char* Name;
  TFault Fault;
  bool Passive;
};

class TlsFaultTest : public testing::TestWithParam<FaultCase> {
protected:
  void SetUp() override {
    if (!certificates.Made())
      GTEST_SKIP() << "the test certificates could not be made with openssl";
  }

  // Logs in over TLS, then does what the fault asks at the next command.
  void Serve(PeerConnection& conn, TFault fault) {
    conn.Send("220 ready\r\n");
    if (conn.ReadLine() != "AUTH TLS\r\n")
      return;
    conn.Send("234 go ahead\r\n");
    TlsServerSide tls(certificates, conn.Fd());
    if (!tls.Accepted())
      return;
    std::string dataPort;
    int passiveListener = -1;
    for (std::string line = tls.ReadLine(); !line.empty(); line = tls.ReadLine()) {
      std::string word = line.substr(0, line.find(' '));
      if (word == "user")
        tls.Send("331 password please\r\n");
      else if (word == "pwd" && fault == TFault::DropsTls)
        conn.Send("257 \"/\" in the clear\r\n"); // no longer over TLS
      else if (word == "pwd" && fault == TFault::Silent)
        tls.Send("257-"); // the start of a line, then nothing
      else if (word == "port") {
        dataPort = line.substr(5);
        tls.Send("200 ok\r\n");
      } else if (word == "EPSV") {
        passiveListener = ListenOn("127.0.0.1", 0, 1);
        tls.Send("229 Entering Extended Passive Mode (|||" +
                 std::to_string(ListeningPort(passiveListener)) + "|)\r\n");
      } else if (word == "RETR") {
        tls.Send("150 here it comes\r\n");
        if (passiveListener != -1)
          SendDataInTheClear(accept(passiveListener, nullptr, nullptr));
        else
          SendDataInTheClear(dataPort);
        tls.Send("226 done\r\n");
      } else
        tls.Send("200 ok\r\n");
    }
    if (passiveListener != -1)
      close(passiveListener);
  }

  static void SendDataInTheClear(const std::string& port) {
    std::vector<int> parts;
    std::string rest = port;
    for (std::size_t comma; (comma = rest.find(',')) != std::string::npos; rest.erase(0, comma + 1))
      parts.push_back(std::stoi(rest.substr(0, comma)));
    parts.push_back(std::stoi(rest));
    if (parts.size() == 6)
      SendDataInTheClear(ConnectTo("127.0.0.1", parts[4] * 256 + parts[5]));
  }

  static void SendDataInTheClear(int fd) {
    if (fd == -1)
      return;
    PeerConnection data(fd);
    data.Send("file contents, unprotected\r\n");
    data.Close();
  }

  TempDir dir;
  TestCertificates certificates{dir.Path()};
};

TEST_P(TlsFaultTest, EndsWithinTheTimeoutWithAClearMessage) {
  const TFault fault = GetParam().Fault;
  LoopbackPeer peer([&](PeerConnection& conn) { Serve(conn, fault); });
  TFTPSocket ftp;
  ftp.Login.Passive = GetParam().Passive;
  ftp.Login.Host = "127.0.0.1";
  ftp.Login.Port = static_cast<uint32_t>(peer.Port());
  ftp.ResponseTimeout = 2;
  ftp.Login.User = "user";
  ftp.Login.Password = "secret";
  ftp.Login.Encryption = TEncryption::Require;
  ftp.TlsSettings.CAFile = certificates.CaFile();
  ftp.Open();
  ASSERT_EQ(ftp.TlsVersion(), "TLS 1.3");
  auto started = std::chrono::steady_clock::now();
  if (fault == TFault::DropsTls) {
    // It did answer, in the clear: its words are shown, not a silence.
    EXPECT_EQ(ErrorOf([&] { ftp.GetCurrentDir(); }),
              "257 \"/\" in the clear (the server closed the connection)");
    EXPECT_FALSE(ftp.Connected());
  } else if (fault == TFault::Silent) {
    // The read over TLS times out as in the clear, and a connection whose
    // reply never came is closed.
    EXPECT_EQ(ErrorOf([&] { ftp.GetCurrentDir(); }), "Server not responding");
    EXPECT_GE(SecondsSince(started), 1.9);
    EXPECT_FALSE(ftp.Connected());
  } else {
    const std::string local = dir.File("copy.txt");
    EXPECT_EQ(ErrorOf([&] {
                ftp.RetrieveFile({"file.txt", local});
              }),
              "TLS handshake on the DTP socket failed: wrong version number");
    EXPECT_NE(access(local.c_str(), F_OK), 0) << "no local file stays";
    // In step: the transfer's final reply was taken, the next command gets its own.
    EXPECT_EQ(ftp.GetCurrentDir(), "/ok");
  }
  EXPECT_LT(SecondsSince(started), 3.0);
  ftp.Close();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, TlsFaultTest,
    testing::Values(FaultCase{"DropsTlsMidSession", TFault::DropsTls, true},
                    FaultCase{"PassiveDataConnectionWithoutTls", TFault::DataWithoutTls, true},
                    FaultCase{"ActiveDataConnectionWithoutTls", TFault::DataWithoutTls, false},
                    FaultCase{"SilentAfterLogin", TFault::Silent, true}),
    [](const auto& info) { return std::string(info.param.Name); });

} // namespace
