// The reason passive mode is the default: from behind a masquerading home
// router, active mode cannot work (the server sees the router's address and
// cannot reach the client), passive mode lists and downloads. Network
// namespaces of the test's own, with pyftpdlib on the far side.
#include "FTPSocketTestSupport.h"

#include "ExternalServer.h"
#include "RouterNetwork.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

TEST(RouterTest, BehindAMasqueradingRouterOnlyPassiveModeWorks) {
  RouterNetwork network;
  if (!network.Ready())
    GTEST_SKIP() << "no test network: " << network.Reason();
  TempDir root;
  std::filesystem::create_directories(root.File("pub"));
  const std::string contents = PatternBytes(2 * 1024 * 1024 + 11);
  WriteWholeFile(root.File("pub/file.bin"), contents);
  const int port = 2121; // the server's namespace is empty: the port is free
  ExternalServer server(
      network.InServer({"/usr/bin/python3", TestScriptsDir() + "/ftpserver.py", root.Path(),
                        std::to_string(port), "--host", RouterNetwork::ServerAddress}),
      port, [&] { return network.ClientReaches(RouterNetwork::ServerAddress, port); });
  ASSERT_TRUE(server.Running()) << "pyftpdlib did not start behind the router";

  TempDir local;
  std::string activeList, activeDownload, passiveError;
  std::vector<std::string> items;
  bool ran = network.RunInClient([&] {
    TFTPSocket ftp;
    ftp.Login.Host = RouterNetwork::ServerAddress;
    ftp.Login.Port = port;
    ftp.ResponseTimeout = 2;
    ftp.Login.User = "anonymous";
    ftp.Login.Password = "guest@example.com";
    ftp.Login.Passive = false;
    ftp.Open();
    ftp.ChangeDir("pub");
    activeList = ErrorOf([&] { ftp.List(); });
    activeDownload = ErrorOf([&] { ftp.RetrieveFile({"file.bin", local.File("active.bin")}); });
    ftp.Close();

    ftp.Login.Passive = true;
    passiveError = ErrorOf([&] {
      ftp.Open();
      ftp.ChangeDir("pub");
      ftp.OnListItem = [&](TFTPSocket&, const std::string& item) { items.push_back(item); };
      ftp.List();
      ftp.RetrieveFile({"file.bin", local.File("passive.bin")});
    });
    ftp.Close();
  });
  ASSERT_TRUE(ran) << "the client thread could not enter its namespace";
  EXPECT_EQ(activeList, "Server would not accept DTP port setting");
  EXPECT_EQ(activeDownload, "Server would not accept DTP port setting");
  EXPECT_FALSE(std::filesystem::exists(local.File("active.bin")));
  EXPECT_EQ(passiveError, "(no error)");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_NE(items[0].find("file.bin"), std::string::npos);
  EXPECT_TRUE(ReadWholeFile(local.File("passive.bin")) == contents);
}

} // namespace
