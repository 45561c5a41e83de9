// TFTPSocket after a listing or transfer that failed or was stopped between
// its command and its final reply: the control connection stays in step (the
// pending reply is read and dropped) or is closed; cut-short downloads fail.
#include "FTPSocketTestSupport.h"

#include "FakeFtpServer.h"
#include "TempDir.h"
#include "platform/Exception.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <filesystem>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

void WaitForClientClose(PeerConnection& data, int timeoutMs = 5000) {
  pollfd p{data.Fd(), POLLRDHUP, 0};
  poll(&p, 1, timeoutMs);
}

// Closes with a reset instead of an orderly end.
void Reset(PeerConnection& data) {
  linger hard{1, 0};
  setsockopt(data.Fd(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  data.Close();
}

// Active mode: a data connection that never comes is the server's to make.
void Configure(TFTPSocket& client, const FakeFtpServer& server) {
  client.Login.Host = "127.0.0.1";
  client.Login.Port = static_cast<uint32_t>(server.Port());
  client.Login.Passive = false;
  client.ResponseTimeout = 1;
  client.Login.User = "anonymous";
  client.Login.Password = "guest@example.com";
}

enum class Op { List, Retrieve, Store };

struct Failure {
  const char* Name;
  Op Operation;
  FakeFtpServer::Handler Handler;
  std::string Error;
};

// A data connection that never comes, as behind a firewall: the server
// reports it only after the client has given up.
void NoDataConnection(FakeFtpSession& s, const std::string&) {
  s.Reply("150 Opening data connection");
  std::this_thread::sleep_for(1300ms); // past the client's wait of one second
  s.Reply("425 Can't open data connection");
}

std::string RunOperation(TFTPSocket& client, Op op, TempDir& temp) {
  switch (op) {
  case Op::List:
    return ErrorOf([&] { client.List(); });
  case Op::Retrieve:
    return ErrorOf([&] { client.RetrieveFile({"remote.bin", temp.File("download.bin")}); });
  case Op::Store:
    return ErrorOf([&] { client.StoreFile({"remote.bin", temp.File("upload.bin")}); });
  }
  return {};
}

// The server's final reply to a failed listing or transfer must not pass for
// the reply of the next command.
TEST(FTPSyncTest, AfterAFailedTransferTheNextCommandReadsItsOwnReply) {
  const std::vector<Failure> cases = {
      {"no data connection for a listing", Op::List, NoDataConnection,
       "DTP socket failed to receive incoming list"},
      {"no data connection for a download", Op::Retrieve, NoDataConnection,
       "DTP socket failed to receive incoming file"},
      {"no data connection for an upload", Op::Store, NoDataConnection,
       "DTP socket failed to send file"},
      {"stalled download", Op::Retrieve,
       [](FakeFtpSession& s, const std::string&) {
         s.Reply("150 Opening");
         auto data = s.ConnectData();
         data->Send("a few bytes");
         WaitForClientClose(*data);
         s.Reply("426 Transfer aborted");
       },
       "DTP socket stalled: nothing moved for 2 seconds"},
      {"reset download", Op::Retrieve,
       [](FakeFtpSession& s, const std::string&) {
         s.Reply("150 Opening");
         auto data = s.ConnectData();
         data->Send(std::string(1000, 'r'));
         std::this_thread::sleep_for(100ms);
         Reset(*data);
         s.Reply("426 Connection reset");
       },
       "DTP socket reset: the data connection was broken off"},
      {"reset listing", Op::List,
       [](FakeFtpSession& s, const std::string&) {
         s.Reply("150 Listing");
         auto data = s.ConnectData();
         data->Send("-rw-r--r-- 1 a b 1 Jan 01 00:00 one\r\n");
         std::this_thread::sleep_for(100ms);
         Reset(*data);
         s.Reply("426 Connection reset");
       },
       "DTP socket reset: the data connection was broken off"},
      {"reset upload", Op::Store,
       [](FakeFtpSession& s, const std::string&) {
         s.Reply("150 Ok to send");
         auto data = s.ConnectData();
         data->ReadAtLeast(64 << 10);
         Reset(*data);
         s.Reply("426 Connection reset");
       },
       "Error sending file buffer"},
  };
  TempDir temp;
  WriteWholeFile(temp.File("upload.bin"), PatternBytes(32 << 20));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    FakeFtpServer server;
    server.AddDir("/pub");
    const char* word = c.Operation == Op::List    ? "LIST"
                       : c.Operation == Op::Store ? "STOR"
                                                  : "RETR";
    server.SetHandler(word, c.Handler);
    TFTPSocket client;
    Configure(client, server);
    client.Open();
    EXPECT_EQ(RunOperation(client, c.Operation, temp), c.Error);
    EXPECT_TRUE(client.Connected());
    EXPECT_TRUE(LockIsFree(client));
    EXPECT_EQ(ErrorOf([&] { client.ChangeDir("pub"); }), "(no error)");
    EXPECT_EQ(client.GetCurrentDir(), "/pub");
    EXPECT_FALSE(std::filesystem::exists(temp.File("download.bin")));
    client.Close();
  }
}

// The failing block handler stands for a local write error: the transfer ends
// on our side while the server goes on.
TEST(FTPSyncTest, LocalFailureDuringADownloadKeepsTheConnectionInStep) {
  FakeFtpServer server;
  server.AddFile("/remote.bin", PatternBytes(256 << 10));
  server.AddDir("/pub");
  TFTPSocket client;
  Configure(client, server);
  client.Open();
  const TFTPOnBlockXFer onRecv = [](TFTPSocket&, uint32_t) { throw Exception("Disk full"); };
  TempDir temp;
  EXPECT_EQ(ErrorOf([&] {
              client.RetrieveFile({"remote.bin", temp.File("d.bin"), 0, 0, onRecv});
            }),
            "Disk full");
  EXPECT_EQ(ErrorOf([&] { client.ChangeDir("pub"); }), "(no error)");
  EXPECT_EQ(client.GetCurrentDir(), "/pub"); // read one reply behind, this would be "/Directory"
  EXPECT_FALSE(std::filesystem::exists(temp.File("d.bin")));
}

// When the reply that would put the connection back in step does not come,
// its state is unknown: the connection is closed (OnClose fires), so it is
// neither reused nor left looking usable.
TEST(FTPSyncTest, ConnectionWithoutTheReplyItWaitsForIsClosed) {
  const std::vector<Failure> cases = {
      {"no data connection and no final reply to a listing", Op::List,
       [](FakeFtpSession& s, const std::string&) { s.Reply("150 Here it comes, or not"); },
       "DTP socket failed to receive incoming list"},
      {"no final reply after a download", Op::Retrieve,
       [](FakeFtpSession& s, const std::string&) {
         s.Reply("150 Opening");
         auto data = s.ConnectData();
         FakeFtpSession::SendData(*data, "abc");
       },
       "Server not responding"},
      {"no first reply to a download", Op::Retrieve, [](FakeFtpSession&, const std::string&) {},
       "Error preparing DTP socket"},
      {"no reply to the type command", Op::Store, nullptr, "Server not responding"},
  };
  TempDir temp;
  WriteWholeFile(temp.File("upload.bin"), "up");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    FakeFtpServer server;
    server.AddFile("/remote.bin", "abc");
    if (c.Handler)
      server.SetHandler(c.Operation == Op::List ? "LIST" : "RETR", c.Handler);
    else
      server.SetHandler("TYPE", [](FakeFtpSession&, const std::string&) {});
    TFTPSocket client;
    Configure(client, server);
    int closes = 0;
    client.OnClose = [&](TBaseSocket&) { ++closes; };
    client.Open();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(RunOperation(client, c.Operation, temp), c.Error);
    EXPECT_LT(SecondsSince(start), 5.0);
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(LockIsFree(client));
  }
  // A plain command left unanswered closes the connection as well.
  FakeFtpServer silent;
  silent.SetHandler("PWD", [](FakeFtpSession&, const std::string&) {});
  TFTPSocket client;
  Configure(client, silent);
  client.Open();
  EXPECT_EQ(ErrorOf([&] { client.GetCurrentDir(); }), "Server not responding");
  EXPECT_FALSE(client.Connected());
}

struct ShortCase {
  const char* Name;
  std::string FirstReply;
  std::size_t Sent;
  std::string Error;
};

// The server's announced size tells a download cut short from a complete one.
TEST(FTPSyncTest, DownloadShorterThanAnnouncedFailsAndLeavesNoFile) {
  const ShortCase cases[] = {
      {"announced size", "150 Opening BINARY mode data connection for remote.bin (3000 bytes).",
       1000, "Download incomplete: received 1000 of 3000 bytes"},
      {"announced size reached", "150 Opening BINARY mode data connection (3000 bytes)", 3000,
       "(no error)"},
      {"more than announced", "150 Opening (1000 bytes)", 3000, "(no error)"},
      {"nothing announced", "150 Opening BINARY mode data connection", 1000, "(no error)"},
  };
  TempDir temp;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    FakeFtpServer server;
    server.SetHandler("RETR", [&](FakeFtpSession& s, const std::string&) {
      s.Reply(c.FirstReply);
      auto data = s.ConnectData();
      FakeFtpSession::SendData(*data, std::string(c.Sent, 'd'));
      data->Close();
      s.Reply("226 Transfer complete");
    });
    TFTPSocket client;
    Configure(client, server);
    client.Open();
    const std::string target = temp.File(std::string(c.Name) + ".bin");
    EXPECT_EQ(ErrorOf([&] { client.RetrieveFile({"remote.bin", target}); }), c.Error);
    EXPECT_EQ(std::filesystem::exists(target), c.Error == "(no error)");
    EXPECT_EQ(client.GetCurrentDir(), "/"); // in step
  }
}

// The owner's stop ends a download whose server trickles a byte at a time,
// long before a whole block has come.
TEST(FTPSyncTest, AStopEndsATricklingDownload) {
  std::atomic<bool> stop{false};
  FakeFtpServer server;
  server.SetHandler("RETR", [&](FakeFtpSession& s, const std::string&) {
    s.Reply("150 Opening");
    auto data = s.ConnectData();
    FakeFtpSession::SendData(*data, std::string(33 << 10, 't'));
    for (int i = 0; i < 500 && FakeFtpSession::SendData(*data, "t"); ++i)
      std::this_thread::sleep_for(20ms);
  });
  TFTPSocket client;
  Configure(client, server);
  client.ResponseTimeout = 12;
  client.Open();
  TempDir temp;
  std::chrono::steady_clock::time_point stopped;
  auto stopper = std::async(std::launch::async, [&] {
    std::this_thread::sleep_for(500ms);
    stopped = std::chrono::steady_clock::now();
    stop = true;
  });
  EXPECT_EQ(ErrorOf([&] {
              client.RetrieveFile({.RemoteName = "remote.bin",
                                   .LocalName = temp.File("trickle.bin"),
                                   .Stop = &stop});
            }),
            "(no error)");
  stopper.wait();
  EXPECT_LT(SecondsSince(stopped), 4.0);
  EXPECT_TRUE(client.Aborted);
}

// A stop (Aborted set from outside, as the worker does) must not wait out the
// data connection's or the final reply's time-out.
TEST(FTPSyncTest, StopWhileWaitingTakesEffectWithinTwoSeconds) {
  const std::vector<std::pair<const char*, FakeFtpServer::Handler>> cases = {
      {"waiting for the data connection",
       [](FakeFtpSession& s, const std::string&) { s.Reply("150 Opening"); }},
      {"waiting for data",
       [](FakeFtpSession& s, const std::string&) {
         s.Reply("150 Opening");
         auto data = s.ConnectData();
         WaitForClientClose(*data, 20000);
       }},
      {"waiting for the final reply",
       [](FakeFtpSession& s, const std::string&) {
         s.Reply("150 Opening");
         auto data = s.ConnectData();
         FakeFtpSession::SendData(*data, "all of it");
         data->Close();
       }},
  };
  TempDir temp;
  for (const auto& [name, handler] : cases) {
    SCOPED_TRACE(name);
    FakeFtpServer server;
    server.SetHandler("RETR", handler);
    TFTPSocket client;
    Configure(client, server);
    // Far beyond the stop's two seconds, so that a loaded machine's delays
    // cannot be taken for a wait on the time-out.
    client.ResponseTimeout = 12;
    client.Open();
    std::chrono::steady_clock::time_point stopped;
    auto stopper = std::async(std::launch::async, [&] {
      std::this_thread::sleep_for(500ms);
      stopped = std::chrono::steady_clock::now();
      client.Aborted = true;
    });
    EXPECT_EQ(ErrorOf([&] {
                client.RetrieveFile({"remote.bin", temp.File("stopped.bin")});
              }),
              "(no error)");
    stopper.wait();
    EXPECT_LT(SecondsSince(stopped), 6.0);
    // No final reply came: the file goes, and so does the connection.
    EXPECT_FALSE(std::filesystem::exists(temp.File("stopped.bin")));
    EXPECT_FALSE(client.Connected());
  }
}

} // namespace
