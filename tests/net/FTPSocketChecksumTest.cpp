#include "FTPSocketTestSupport.h"
#include "ProftpdServer.h"
#include "net/FileDigest.h"
#include "net/ServerChecksum.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string DigestOf(TServerChecksum::TAlgorithm algorithm, const std::string& bytes) {
  TFileDigest digest(algorithm);
  digest.Add(bytes.data(), bytes.size());
  return digest.Hex();
}

TServerChecksum MethodOf(const std::string& featLine) {
  return *TServerChecksum::Choose(TServerFeatures::FromReply({featLine}));
}

} // namespace

// Every way of asking gives the digest the client makes of the same bytes: HASH for each
// algorithm (the one FEAT stars and the others chosen with OPTS HASH, in turns on one
// connection) and each X-command.
TEST(FTPSocketChecksumTest, ProftpdAnswersEveryWayOfAskingWithTheClientsDigest) {
  ProftpdServer server;
  SKIP_WITHOUT_PROFTPD(server);
  ProftpdServer::LogOnFailure log(server);
  const std::string bytes = PatternBytes(200 * 1024 + 3);
  WriteWholeFile(server.Root() + "/a file.bin", bytes);
  WriteWholeFile(server.Root() + "/plain.bin", bytes);
  TFTPSocket ftp;
  LogInTo(ftp, server.Port(), ProftpdServer::User, ProftpdServer::Pass);
  EXPECT_EQ(TServerChecksum::Choose(ftp.Features())->Name(), "SHA-256");
  for (const char* line : {" HASH SHA-256", " HASH SHA-1*", " HASH MD5", " HASH SHA-256",
                           " HASH CRC32", " XSHA256", " XSHA1", " XMD5", " XCRC"}) {
    SCOPED_TRACE(line);
    const TServerChecksum method = MethodOf(line);
    const std::string name = method.ByHash() ? "a file.bin" : "plain.bin";
    EXPECT_EQ(ftp.RemoteChecksum(method, name, bytes.size()), DigestOf(method.Algorithm(), bytes));
  }
  // Refused or not askable: no checksum, and the connection goes on.
  EXPECT_EQ(ftp.RemoteChecksum(MethodOf(" HASH SHA-256"), "missing.bin", 1), std::nullopt);
  EXPECT_EQ(ftp.RemoteChecksum(MethodOf(" XSHA256"), "a file.bin", bytes.size()), std::nullopt);
  EXPECT_EQ(ftp.RemoteFileSize("plain.bin"), bytes.size());
  ftp.Close();
}

TEST(FTPSocketChecksumTest, AProftpdWithoutDigestsOffersNoChecksum) {
  ProftpdServer server({.Digest = false});
  SKIP_WITHOUT_PROFTPD(server);
  TFTPSocket ftp;
  LogInTo(ftp, server.Port(), ProftpdServer::User, ProftpdServer::Pass);
  EXPECT_FALSE(ftp.Features().Empty());
  EXPECT_FALSE(TServerChecksum::Choose(ftp.Features()).has_value());
  ftp.Close();
}
