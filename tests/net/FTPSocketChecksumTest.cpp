#include "FTPSocketTestSupport.h"
#include "ProftpdServer.h"

#include <gtest/gtest.h>

// The real peer for checksums: its FEAT names the algorithms mod_digest offers.
TEST(FTPSocketChecksumTest, ProftpdListsItsChecksums) {
  ProftpdServer server;
  SKIP_WITHOUT_PROFTPD(server);
  ProftpdServer::LogOnFailure log(server);
  TFTPSocket ftp;
  LogInTo(ftp, server.Port(), ProftpdServer::User, ProftpdServer::Pass);
  EXPECT_NE(ftp.Features().Parameters("HASH").find("SHA-256"), std::string::npos);
  EXPECT_TRUE(ftp.Features().Has("XSHA256"));
  EXPECT_TRUE(ftp.Features().Has("XCRC"));
  ftp.Close();
}
