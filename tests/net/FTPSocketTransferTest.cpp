// TFTPSocket's data transfers in active mode against the scripted fake
// server: the port command, listings, downloads, uploads, aborts and every
// failure message. Passive mode has tests of its own.
#include "FTPSocketTestSupport.h"

#include "FakeFtpServer.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <regex>
#include <thread>

namespace {

// Waits until the client has closed `data` (or the time-out), taking
// nothing from it.
void WaitForClientClose(PeerConnection& data, int timeoutMs = 5000) {
  // Data that arrives does not end the wait, since POLLIN is not asked for; the peer's shutdown
  // does, even with bytes still unread. The result of poll is dropped, so callers cannot tell a
  // close from the time-out and have to check the outcome by other means.
  pollfd p{data.Fd(), POLLRDHUP, 0};
  poll(&p, 1, timeoutMs);
}

// Gives each test its own fake server, a client already logged in to it in active mode, and a
// scratch directory.
class FTPTransferTest : public ::testing::Test {
protected:
  void SetUp() override {
    ftp.Login.Host = "127.0.0.1";
    ftp.Login.Port = static_cast<uint32_t>(server.Port());
    // Counted in seconds. Tests that hold back a reply or data wait this long, and the upper
    // bounds they put on elapsed time rest on it.
    ftp.ResponseTimeout = 1;
    ftp.Login.User = "anonymous";
    ftp.Login.Password = "guest@example.com";
    ftp.Login.Passive = false;
    // Comes after the settings above, which the log-in uses. It leaves three commands in the
    // server's record, the ones CommandsAfterLogin skips.
    ftp.Open();
  }
  void TearDown() override { ftp.Close(); }

  // Runs one listing and returns the rows in the order they were reported. The callback refers to
  // the local vector, so it is good for this call only; a test that lists in another way sets its
  // own OnListItem first.
  std::vector<std::string> ListItems() {
    std::vector<std::string> items;
    ftp.OnListItem = [&](TFTPSocket& sender, const std::string& item) {
      EXPECT_EQ(&sender, &ftp);
      items.push_back(item);
    };
    ftp.List();
    return items;
  }

  // Commands received after log-in (FEAT, user and pass).
  std::vector<std::string> CommandsAfterLogin() const {
    // Needs a finished log-in: at(0) throws on an empty record, and the range below starts at the
    // fourth command.
    auto all = server.Commands();
    EXPECT_EQ(all.at(0), "FEAT");
    return {all.begin() + 3, all.end()};
  }

  // Declared before the client, so it is destroyed after it and the client never outlives its
  // server.
  FakeFtpServer server;
  TFTPSocket ftp;
  TempDir temp;
};

TEST_F(FTPTransferTest, PortLineAnnouncesTheRealListener) {
  std::string announced;
  int portAtServer = 0;
  // Handlers are registered in upper case, yet this one also answers the client's lower-case
  // "port".
  server.SetHandler("PORT", [&](FakeFtpSession& s, const std::string& argument) {
    announced = argument;
    // Stores the announced address in the session; DataHost and DataPort read it from there.
    s.ParsePort(argument);
    portAtServer = s.DataPort();
    // The line must name a socket that is listening now.
    int fd = ConnectTo(s.DataHost(), s.DataPort());
    EXPECT_NE(fd, -1);
    if (fd != -1)
      close(fd);
    // The refusal makes SendPort throw, so the exchange ends here without a transfer.
    s.Reply("500 No thanks");
  });
  TBaseSocket listener;
  // Port 0 lets the kernel pick a free port; GetLocalPort tells which one it was.
  listener.Bind("127.0.0.1", 0);
  ASSERT_TRUE(listener.Listen(1));
  EXPECT_EQ(ErrorOf([&] { ftp.SendPort(listener); }), "Server would not accept DTP port setting");
  int port = listener.GetLocalPort();
  // The port travels as two decimal bytes, the high one first: 50000 would go out as
  // "127,0,0,1,195,80", since 195 * 256 + 80 = 50000.
  EXPECT_EQ(announced, "127,0,0,1," + std::to_string(port >> 8) + "," + std::to_string(port & 255));
  EXPECT_EQ(portAtServer, port);
  EXPECT_EQ(server.Commands().back().substr(0, 5), "port "); // lower case on the wire
  listener.Close();
}

// Once the server has connected, the announced port takes no one else: the
// listener is closed before the data flows, not after the final reply.
TEST_F(FTPTransferTest, ListenerIsClosedOnceTheServerHasConnected) {
  const std::string contents = PatternBytes(5000);
  // Atomic because the handler cannot run on this thread, which is held in RetrieveFile meanwhile.
  std::atomic<bool> closedBeforeData{false};
  server.SetHandler("RETR", [&](FakeFtpSession& s, const std::string&) {
    s.Reply("150 Here it comes");
    auto data = s.ConnectData();
    // In a handler a failed ASSERT returns from the lambda only; the test body carries on and
    // meets the client's error.
    ASSERT_TRUE(data);
    auto start = std::chrono::steady_clock::now();
    // Probes repeatedly instead of once, because a connection is complete as soon as the kernel
    // has queued it, which can be before the client accepts it and closes the listener.
    while (SecondsSince(start) < 0.5) { // within the client's 1 s time-out
      int probe = ConnectTo(s.DataHost(), s.DataPort());
      if (probe == -1) {
        closedBeforeData = true;
        break;
      }
      close(probe);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // No byte is sent before the probing is over, so a set flag proves that the listener went away
    // ahead of the data.
    FakeFtpSession::SendData(*data, contents);
    data->Close();
    s.Reply("226 Done");
  });
  ftp.RetrieveFile({"a.bin", temp.File("a.bin")});
  EXPECT_TRUE(closedBeforeData);
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing the whole binary contents.
  EXPECT_TRUE(ReadWholeFile(temp.File("a.bin")) == contents);
}

TEST_F(FTPTransferTest, ListingReportsNonEmptyLinesInOrder) {
  const std::string longLine(200, 'x');
  // Covers a blank row, which is dropped, a row of 200 characters, which must arrive in one piece,
  // and a last piece with no line end, which is not reported.
  server.SetListing("/", "first line\r\n\r\nsecond line\r\n" + longLine + "\r\ntail without CR");
  EXPECT_EQ(ListItems(), (std::vector<std::string>{"first line", "second line", longLine}));
  EXPECT_EQ(CommandsAfterLogin()[1], "LIST");
  EXPECT_EQ(CommandsAfterLogin().size(), 2u); // port, LIST: no type for a listing
  EXPECT_TRUE(LockIsFree(ftp));
}

TEST_F(FTPTransferTest, EmptyAndLfOnlyListingsReportNothing) {
  EXPECT_TRUE(ListItems().empty()); // the server connects and closes at once
  server.SetListing("/", "line one\nline two\n");
  // A bare LF does not complete a row, so both lines count as one unfinished tail and are dropped.
  EXPECT_TRUE(ListItems().empty());
  // Had the listing left its final reply unread, this command would take that reply for its own
  // answer.
  EXPECT_EQ(ftp.GetCurrentDir(), "/"); // still in step
}

TEST_F(FTPTransferTest, ListingFailures) {
  struct Case {
    std::string word;
    FakeFtpServer::Handler handler;
    std::string message;
  };
  auto reply = [](const std::string& line) {
    // The line is captured by value, because the handler is called long after this helper has
    // returned.
    return [line](FakeFtpSession& s, const std::string&) { s.Reply(line); };
  };
  // The cases follow the course of a listing: the port refused, LIST refused, no answer to LIST, a
  // 150 with no data connection, a bad final reply, and no final reply. Each stage has its own
  // message.
  const std::vector<Case> cases = {
      {"PORT", reply("500 Illegal PORT command"), "Server would not accept DTP port setting"},
      {"LIST", reply("550 Permission denied"), "Server failed to receive DTP socket request"},
      {"LIST", [](FakeFtpSession&, const std::string&) {}, "Error preparing DTP socket"},
      {"LIST", reply("150 Here it comes, or not"), "DTP socket failed to receive incoming list"},
      {"LIST",
       [](FakeFtpSession& s, const std::string&) {
         s.Reply("150 Listing");
         // Closing without data is a valid empty listing, so only the final reply below can make
         // this case fail.
         s.ConnectData()->Close();
         s.Reply("451 Local error");
       },
       "Server failed to finish DTP socket request"},
      {"LIST",
       [](FakeFtpSession& s, const std::string&) {
         s.Reply("150 Listing");
         s.ConnectData()->Close();
       },
       "Server not responding"},
  };
  for (const auto& c : cases) {
    // A fresh server and client for each case: handlers stay in place once set, and a failed
    // exchange may leave the session unusable.
    FakeFtpServer failing;
    failing.SetHandler(c.word, c.handler);
    TFTPSocket client;
    client.Login.Host = "127.0.0.1";
    client.Login.Port = static_cast<uint32_t>(failing.Port());
    client.ResponseTimeout = 1;
    client.Login.Passive = false;
    client.Open();
    EXPECT_EQ(ErrorOf([&] { client.List(); }), c.message);
    EXPECT_TRUE(LockIsFree(client)) << c.message;
    client.Close();
  }
}

TEST_F(FTPTransferTest, StalledListingFails) {
  server.SetHandler("LIST", [](FakeFtpSession& s, const std::string&) {
    s.Reply("150 Listing");
    auto data = s.ConnectData();
    // One complete row and one unfinished: the first must be reported although the listing fails,
    // the second must not.
    data->Send("one line\r\npart of a line");
    // Holds the data connection open, so that the client meets silence and not the end of the
    // data.
    WaitForClientClose(*data);
  });
  std::vector<std::string> items;
  ftp.OnListItem = [&](TFTPSocket&, const std::string& item) { items.push_back(item); };
  auto start = std::chrono::steady_clock::now();
  // Only the first 17 characters are compared, which leaves the rest of the message free to
  // change.
  EXPECT_EQ(ErrorOf([&] { ftp.List(); }).substr(0, 17), "DTP socket stalle");
  // The stall limit, then the short wait for a final reply that never comes.
  EXPECT_LT(SecondsSince(start), 5.0);
  // With the final reply still outstanding, the next command could read the wrong answer, so the
  // client gives up the control connection.
  EXPECT_FALSE(ftp.Connected());
  EXPECT_EQ(items, std::vector<std::string>{"one line"});
  EXPECT_TRUE(LockIsFree(ftp));
}

TEST_F(FTPTransferTest, ForeignDataConnectionIsRefused) {
  std::atomic<bool> intruderDropped{false};
  server.SetHandler("LIST", [&](FakeFtpSession& s, const std::string&) {
    s.Reply("150 Listing");
    // Connects from another loopback address than the one the client is logged in to, which is
    // what marks this peer as foreign.
    auto intruder = s.ConnectData("127.0.0.2");
    ASSERT_TRUE(intruder);
    intruder->Send("-rw-r--r-- 1 evil evil 0 Jan 01 00:00 planted\r\n");
    auto start = std::chrono::steady_clock::now();
    std::string got = intruder->ReadAll(1500); // ends when the client drops it
    // The time matters as much as the empty result: a client that merely ignored the intruder
    // would let ReadAll run its full 1.5 s and also return nothing.
    intruderDropped = got.empty() && SecondsSince(start) < 1.0;
    intruder.reset();
    // The refusal must not use up the listener: the real server still has to get through on the
    // same port.
    auto data = s.ConnectData();
    ASSERT_TRUE(data);
    FakeFtpSession::SendData(*data, "from the server\r\n");
    data->Close();
    s.Reply("226 Done");
  });
  EXPECT_EQ(ListItems(), std::vector<std::string>{"from the server"});
  EXPECT_TRUE(intruderDropped);
}

TEST_F(FTPTransferTest, DownloadByteForByte) {
  // 3 MiB and 17 bytes make 3072 full blocks of 1024 and one of 17, so 3073 events are expected
  // below.
  const std::string contents = PatternBytes(3 * 1024 * 1024 + 17);
  server.AddFile("/pub/big.bin", contents);
  ftp.ChangeDir("pub");
  std::vector<uint32_t> blocks;
  const TFTPOnBlockXFer onRecv = [&](TFTPSocket& sender, uint32_t size) {
    EXPECT_EQ(&sender, &ftp);
    blocks.push_back(size);
  };
  ftp.RetrieveFile({"big.bin", temp.File("big.bin"), 0, 0, onRecv});
  EXPECT_TRUE(ReadWholeFile(temp.File("big.bin")) == contents);
  ASSERT_EQ(blocks.size(), contents.size() / 1024 + 1);
  for (std::size_t i = 0; i + 1 < blocks.size(); ++i)
    ASSERT_EQ(blocks[i], 1024u) << "block " << i;
  EXPECT_EQ(blocks.back(), 17u);
  EXPECT_EQ(ftp.BytesTransferred(), contents.size());
  auto sent = CommandsAfterLogin();
  // Four commands in this order: the data port is announced before the transfer type is set.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0], "cwd pub");
  EXPECT_EQ(sent[1].substr(0, 5), "port ");
  EXPECT_EQ(sent[2], "TYPE I");
  EXPECT_EQ(sent[3], "RETR big.bin");
  EXPECT_TRUE(LockIsFree(ftp));
}

// Both ways of moving file data, the kernel's and the buffered copy, give
// the same bytes and the same block events.
TEST_F(FTPTransferTest, ZeroCopyAndBufferedCopyGiveTheSameFilesAndEvents) {
  // Nothing, one byte, both sides of a block boundary and the boundary itself, then a size of
  // several MiB that does not end on a block.
  const std::size_t sizes[] = {0, 1, 1023, 1024, 1025, (5 << 20) + 3};
  for (bool zeroCopy : {true, false}) {
    for (std::size_t size : sizes) {
      SCOPED_TRACE((zeroCopy ? "zero-copy, " : "buffered, ") + std::to_string(size) + " bytes");
      const std::string contents = PatternBytes(size);
      // One entry for each full block, then the remainder if there is one: 1025 gives 1024 and 1,
      // 1024 gives a single entry, and 0 gives none.
      std::vector<uint32_t> expected(size / 1024, 1024);
      if (size % 1024)
        expected.push_back(static_cast<uint32_t>(size % 1024));
      std::vector<uint32_t> received, sent;
      const TFTPOnBlockXFer onRecv = [&](TFTPSocket&, uint32_t block) {
        received.push_back(block);
      };
      const TFTPOnBlockXFer onSend = [&](TFTPSocket&, uint32_t block) { sent.push_back(block); };
      ftp.ZeroCopy = zeroCopy;

      server.AddFile("/down.bin", contents);
      ftp.RetrieveFile({"down.bin", temp.File("down.bin"), 0, 0, onRecv});
      EXPECT_TRUE(ReadWholeFile(temp.File("down.bin")) == contents);
      EXPECT_EQ(received, expected);
      EXPECT_EQ(ftp.BytesTransferred(), size);
      // Guards against a silent fall-back: the bytes would be right either way, so only this shows
      // that the wanted route was taken. It holds for the empty file too.
      EXPECT_EQ(ftp.ZeroCopyUsed(), zeroCopy);

      WriteWholeFile(temp.File("up.bin"), contents);
      ftp.StoreFile({"up.bin", temp.File("up.bin"), 0, 0, onSend});
      EXPECT_TRUE(server.File("/up.bin") == contents);
      EXPECT_EQ(sent, expected);
      EXPECT_EQ(ftp.BytesTransferred(), size);
      EXPECT_EQ(ftp.ZeroCopyUsed(), zeroCopy);
    }
  }
}

// The transfer type holds for the session: "TYPE I" goes out before the first
// transfer of each log-in, and again only after the server refused it.
TEST_F(FTPTransferTest, TypeIIsSentOncePerSession) {
  server.AddFile("/a.bin", "abc");
  std::atomic<int> types{0};
  server.SetHandler("TYPE", [&](FakeFtpSession& s, const std::string& argument) {
    // Refuses the first request only; later ones get the server's normal treatment.
    if (++types == 1)
      return s.Reply("504 Not now");
    s.Server().RunDefault(s, "TYPE", argument);
  });
  const std::string local = temp.File("a.bin");
  // The count runs like this: the refused request is 1, the next download asks again and makes 2,
  // the download and the upload after it send none, and the new log-in leads to 3.
  EXPECT_EQ(ErrorOf([&] {
              ftp.RetrieveFile({"a.bin", local});
            }),
            "Server does not support the IMAGE transfer type");
  ftp.RetrieveFile({"a.bin", local});
  ftp.RetrieveFile({"a.bin", local});
  ftp.StoreFile({"b.bin", local});
  EXPECT_EQ(types, 2);
  ftp.Open();
  ftp.RetrieveFile({"a.bin", local});
  EXPECT_EQ(types, 3);
  EXPECT_EQ(ReadWholeFile(local), "abc");
  EXPECT_EQ(server.File("/b.bin"), "abc");
}

TEST_F(FTPTransferTest, DownloadOfEmptyFile) {
  server.AddFile("/empty.txt", "");
  int events = 0;
  const TFTPOnBlockXFer onRecv = [&](TFTPSocket&, uint32_t) { ++events; };
  ftp.RetrieveFile({"empty.txt", temp.File("empty.txt"), 0, 0, onRecv});
  // A hard assertion, because file_size throws if the file is missing.
  ASSERT_TRUE(std::filesystem::exists(temp.File("empty.txt")));
  EXPECT_EQ(std::filesystem::file_size(temp.File("empty.txt")), 0u);
  EXPECT_EQ(events, 0);
}

TEST_F(FTPTransferTest, DownloadRefusedGivesServerWordsAndNoLocalFile) {
  const std::string target = temp.File("foo.txt");
  // The older file shows that a refused download leaves nothing under the target name, not even
  // what was there before.
  WriteWholeFile(target, "an older file of that name");
  EXPECT_EQ(ErrorOf([&] {
              ftp.RetrieveFile({"foo.txt", target});
            }),
            "foo.txt: No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_TRUE(LockIsFree(ftp));
}

TEST_F(FTPTransferTest, DownloadWhoseLocalFileCannotBeCreated) {
  server.AddFile("/a.txt", "abc");
  EXPECT_EQ(ErrorOf([&] {
              ftp.RetrieveFile({"a.txt", temp.File("no/such/dir/a.txt")});
            }),
            "File not found");
  // The local file is opened before anything is sent, so this failure costs no exchange with the
  // server.
  EXPECT_TRUE(CommandsAfterLogin().empty());
  EXPECT_TRUE(LockIsFree(ftp));
}

TEST_F(FTPTransferTest, TransferFailuresLeaveNoDownloadAndKeepTheUpload) {
  struct Case {
    std::string word;
    FakeFtpServer::Handler handler;
    // The message expected in each direction; an empty one means that the case does not apply
    // there and is skipped.
    std::string download, upload;
  };
  auto reply = [](const std::string& line) {
    return [line](FakeFtpSession& s, const std::string&) { s.Reply(line); };
  };
  auto finishWith = [](const std::string& final) {
    return [final](FakeFtpSession& s, const std::string&) {
      s.Reply("150 Go ahead");
      auto data = s.ConnectData();
      // Takes in what an upload sends, since closing with unread data would reset the connection
      // and cause a different error. A download sends nothing here, so the read ends after 200 ms.
      data->ReadAll(200);
      data->Close();
      if (!final.empty())
        s.Reply(final);
    };
  };
  // A refused RETR or STOR is reported in the server's words, without the code and the blanks
  // around the text. A reply of several lines gives its last line, and a bare "550" stays as it is
  // because it has no text. The other stages have fixed messages.
  const std::vector<Case> cases = {
      {"PORT", reply("421 No"), "Server would not accept DTP port setting",
       "Server would not accept DTP port setting"},
      {"TYPE", reply("504 Type not implemented"), "Server does not support the IMAGE transfer type",
       "Server does not support the IMAGE transfer type"},
      {"RETR", reply("550   Access denied \t"), "Access denied", ""},
      {"RETR", reply("550-Refused:\r\n 150 is not the code here\r\n550 Gone for good"),
       "Gone for good", ""},
      {"STOR", reply("553 Could not create file"), "", "Could not create file"},
      {"RETR", reply("550"), "550", ""},
      {"RETR", [](FakeFtpSession&, const std::string&) {}, "Error preparing DTP socket", ""},
      {"STOR", [](FakeFtpSession&, const std::string&) {}, "", "Error preparing DTP socket"},
      {"RETR", reply("150 Opening"), "DTP socket failed to receive incoming file", ""},
      {"STOR", reply("150 Opening"), "", "DTP socket failed to send file"},
      {"RETR", finishWith("451 Disk trouble"), "Server failed to finish DTP socket request", ""},
      {"STOR", finishWith("451 Disk trouble"), "", "Server failed to finish DTP socket request"},
      {"RETR", finishWith(""), "Server not responding", ""},
      {"STOR", finishWith(""), "", "Server not responding"},
  };
  const std::string upload = temp.File("upload.bin");
  const std::string uploadContents = PatternBytes(5000);
  WriteWholeFile(upload, uploadContents);
  for (const auto& c : cases) {
    FakeFtpServer failing;
    // The file exists, so a download can fail only through the scripted handler.
    failing.AddFile("/remote.bin", PatternBytes(5000));
    failing.SetHandler(c.word, c.handler);
    TFTPSocket client;
    client.Login.Host = "127.0.0.1";
    client.Login.Port = static_cast<uint32_t>(failing.Port());
    client.ResponseTimeout = 1;
    client.Login.Passive = false;
    if (!c.download.empty()) {
      client.Open();
      const std::string target = temp.File("download.bin");
      EXPECT_EQ(ErrorOf([&] { client.RetrieveFile({"remote.bin", target}); }), c.download);
      EXPECT_FALSE(std::filesystem::exists(target)) << c.download;
      EXPECT_TRUE(LockIsFree(client)) << c.download;
      client.Close();
    }
    if (!c.upload.empty()) {
      // Logs in anew, because the failed download before it may have left the session out of step.
      client.Open();
      EXPECT_EQ(ErrorOf([&] { client.StoreFile({"remote.bin", upload}); }), c.upload);
      // A failed transfer removes the local file only when it was the target; the source of an
      // upload stays untouched.
      EXPECT_TRUE(ReadWholeFile(upload) == uploadContents) << c.upload;
      EXPECT_TRUE(LockIsFree(client)) << c.upload;
      client.Close();
    }
  }
}

TEST_F(FTPTransferTest, StalledDownloadFailsAndLeavesNoFile) {
  server.SetHandler("RETR", [](FakeFtpSession& s, const std::string&) {
    s.Reply("150 Opening");
    auto data = s.ConnectData();
    data->Send("a few bytes, then nothing");
    WaitForClientClose(*data);
    // The server does answer once the client has hung up, yet the error must still name the stall
    // and not this reply.
    s.Reply("426 Transfer aborted");
  });
  const std::string target = temp.File("stalled.bin");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ErrorOf([&] {
              ftp.RetrieveFile({"stalled.bin", target});
            }).substr(0, 17),
            "DTP socket stalle");
  EXPECT_LT(SecondsSince(start), 4.0);
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_TRUE(LockIsFree(ftp));
}

TEST_F(FTPTransferTest, StalledUploadFails) {
  server.SetHandler("STOR", [](FakeFtpSession& s, const std::string&) {
    s.Reply("150 Ok to send");
    auto data = s.ConnectData();
    WaitForClientClose(*data, 3000); // never reads
    s.Reply("426 Transfer aborted");
  });
  const std::string source = temp.File("sparse.bin");
  {
    int fd = ::open(source.c_str(), O_CREAT | O_WRONLY, 0644);
    // 256 MiB is far more than the socket buffers take, so sending must come to a halt when nobody
    // reads. The file is one hole and needs hardly any disk space.
    ASSERT_EQ(::ftruncate(fd, 256 << 20), 0);
    ::close(fd);
  }
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ErrorOf([&] {
              ftp.StoreFile({"sparse.bin", source});
            }).substr(0, 17),
            "DTP socket stalle");
  EXPECT_LT(SecondsSince(start), 4.0);
  EXPECT_TRUE(LockIsFree(ftp));
}

TEST_F(FTPTransferTest, UploadToServerThatDropsTheDataConnection) {
  server.SetHandler("STOR", [](FakeFtpSession& s, const std::string&) {
    s.Reply("150 Ok to send");
    auto data = s.ConnectData();
    // Closing with unread data resets the connection at once; a few bytes
    // only, since on loopback the whole file can arrive within milliseconds.
    data->ReadAtLeast(64 << 10);
    data->Close();
    s.Reply("426 Connection reset");
  });
  const std::string source = temp.File("upload.bin");
  // Large enough that the client is still sending when the connection is reset.
  WriteWholeFile(source, PatternBytes(32 << 20));
  // The error of the broken connection is the one reported, not the server's 426 that follows it.
  EXPECT_EQ(ErrorOf([&] { ftp.StoreFile({"upload.bin", source}); }), "Error sending file buffer");
  EXPECT_TRUE(LockIsFree(ftp));
}

TEST_F(FTPTransferTest, UploadOf2500BytesGivesThreeBlocks) {
  const std::string source = temp.File("small.bin");
  const std::string contents = PatternBytes(2500);
  WriteWholeFile(source, contents);
  ::chmod(source.c_str(), 0444); // a read-only file uploads
  std::vector<uint32_t> blocks;
  const TFTPOnBlockXFer onSend = [&](TFTPSocket& sender, uint32_t size) {
    EXPECT_EQ(&sender, &ftp);
    blocks.push_back(size);
  };
  ftp.StoreFile({"small.bin", source, 0, 0, onSend});
  // 2500 is 1024 + 1024 + 452; the last event carries the true remainder, not a full block.
  EXPECT_EQ(blocks, (std::vector<uint32_t>{1024, 1024, 452}));
  EXPECT_TRUE(server.File("/small.bin") == contents);
  auto sent = CommandsAfterLogin();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1], "TYPE I");
  EXPECT_EQ(sent[2], "STOR small.bin");
  EXPECT_EQ(ReadWholeFile(source), contents);
}

TEST_F(FTPTransferTest, UploadOfEmptyFile) {
  const std::string source = temp.File("empty.bin");
  WriteWholeFile(source, "");
  int events = 0;
  const TFTPOnBlockXFer onSend = [&](TFTPSocket&, uint32_t) { ++events; };
  ftp.StoreFile({"empty.bin", source, 0, 0, onSend});
  EXPECT_EQ(events, 0);
  // An upload without data still goes through STOR and creates the file, though no block is ever
  // reported.
  EXPECT_TRUE(server.HasFile("/empty.bin"));
  EXPECT_EQ(server.File("/empty.bin"), "");
}

TEST_F(FTPTransferTest, UploadOfMissingLocalFileSendsNothing) {
  EXPECT_EQ(ErrorOf([&] { ftp.StoreFile({"x.bin", temp.File("missing.bin")}); }), "File not found");
  EXPECT_TRUE(CommandsAfterLogin().empty());
  EXPECT_TRUE(LockIsFree(ftp));
}

// A name with a line break, and a start past what the file that begins it holds.
TEST_F(FTPTransferTest, RequestsNoTransferCanDoAreRefusedBeforeAnything) {
  const std::string source = temp.File("a.bin");
  WriteWholeFile(source, "abc");
  const std::string target = temp.File("b.bin");
  // Sent as it stands, the name would end the RETR line early and make the rest a DELE command of
  // its own.
  EXPECT_NE(ErrorOf([&] {
              ftp.RetrieveFile({"a.bin\r\nDELE b", target});
            }).find("line break"),
            std::string::npos);
  EXPECT_NE(ErrorOf([&] {
              // A lone LF is refused as well, not just the pair CR LF.
              ftp.StoreFile({"a.bin\nDELE b", source});
            }).find("line break"),
            std::string::npos);
  WriteWholeFile(target, "ab");
  EXPECT_EQ(ErrorOf([&] {
              // The third field is the offset at which to go on: 3 lies beyond the 2 bytes
              // present. The refusal must also leave those bytes alone, unlike a failed download
              // from the start.
              ftp.RetrieveFile({"a.bin", target, 3});
            }),
            "The local file is shorter than where the download is to go on");
  EXPECT_EQ(ReadWholeFile(target), "ab");
  EXPECT_EQ(ErrorOf([&] {
              // For an upload the offset is what the server already has: 4 bytes cannot be the
              // beginning of a local file of 3.
              ftp.StoreFile({"a.bin", source, 4});
            }),
            "The server's file is longer than the local file: it cannot be its beginning");
  EXPECT_TRUE(CommandsAfterLogin().empty());
  EXPECT_TRUE(LockIsFree(ftp));
}

// A download aborted from the block event: the server's final word decides
// whether what arrived is kept.
TEST_F(FTPTransferTest, AbortedDownload) {
  const std::string contents = PatternBytes(8 << 20);
  for (bool zeroCopy : {true, false})
    for (const std::string final : {"426 Connection closed; transfer aborted", "226 Done"}) {
      SCOPED_TRACE((zeroCopy ? "zero-copy, " : "buffered, ") + final);
      ftp.ZeroCopy = zeroCopy;
      server.SetHandler("RETR", [&](FakeFtpSession& s, const std::string&) {
        s.Reply("150 Opening");
        auto data = s.ConnectData();
        FakeFtpSession::SendData(*data, contents);
        // Delays the final reply until the client has hung up, so that it answers the abort and
        // not a completed transfer.
        WaitForClientClose(*data);
        s.Reply(final);
      });
      const std::string target = temp.File("aborted.bin");
      int events = 0;
      const TFTPOnBlockXFer onRecv = [&](TFTPSocket& sender, uint32_t) {
        // Raised during the third event; no fourth may follow, even if more data has already
        // arrived.
        if (++events == 3)
          sender.Aborted = true;
      };
      EXPECT_EQ(ErrorOf([&] {
                  ftp.RetrieveFile({"big.bin", target, 0, 0, onRecv});
                }),
                "(no error)");
      EXPECT_EQ(events, 3);
      EXPECT_TRUE(ftp.Aborted);
      // A reply of the 4xx kind means that the transfer failed, so the partial file goes; with 226
      // it stays, cut to the three blocks reported.
      if (final[0] == '4') {
        EXPECT_FALSE(std::filesystem::exists(target));
      } else {
        // Kept as far as it was reported.
        EXPECT_TRUE(ReadWholeFile(target) == contents.substr(0, 3 * 1024));
      }
      EXPECT_TRUE(LockIsFree(ftp));
      EXPECT_EQ(ftp.GetCurrentDir(), "/"); // the final reply was read: still in step
      // Emptied so that GetCurrentDir has to ask the server again in the next round; an answer
      // from the cache would prove nothing about the session.
      ftp.DirCache.clear();
    }
}

TEST_F(FTPTransferTest, AbortedUploadReturnsNormally) {
  const std::string source = temp.File("big.bin");
  const std::string contents = PatternBytes(4 << 20);
  WriteWholeFile(source, contents);
  for (bool zeroCopy : {true, false}) {
    SCOPED_TRACE(zeroCopy ? "zero-copy" : "buffered");
    ftp.ZeroCopy = zeroCopy;
    int events = 0;
    const TFTPOnBlockXFer onSend = [&](TFTPSocket& sender, uint32_t) {
      if (++events == 2)
        sender.Aborted = true;
    };
    ftp.StoreFile({"big.bin", source, 0, 0, onSend});
    EXPECT_EQ(events, 2);
    std::string stored = server.File("/big.bin");
    // At least the two reported blocks must have arrived. More may have been on its way when the
    // flag was seen, so the stored size has only bounds, and the contents are checked as a prefix.
    EXPECT_GE(stored.size(), 2048u);
    EXPECT_LT(stored.size(), contents.size());
    EXPECT_TRUE(contents.compare(0, stored.size(), stored) == 0);
    // A new transfer clears the flag.
    ftp.StoreFile({"big.bin", source});
    EXPECT_FALSE(ftp.Aborted);
    EXPECT_TRUE(server.File("/big.bin") == contents);
  }
}

// Sizes beyond 32 bits are counted whole: a sparse file of 4 GiB and a bit.
TEST_F(FTPTransferTest, UploadBeyondFourGiBIsCountedIn64Bits) {
  // The size is 4294968296; a counter of 32 bits would wrap round and end at 1000.
  const uint64_t size = (uint64_t{4} << 30) + 1000;
  std::atomic<uint64_t> received{0};
  server.SetHandler("STOR", [&](FakeFtpSession& s, const std::string&) {
    s.Reply("150 Ok to send");
    auto data = s.ConnectData();
    // The handler counts the bytes and reuses one buffer of 1 MiB, so the 4 GiB are never held in
    // memory.
    std::vector<char> buffer(1 << 20);
    for (;;) {
      ssize_t n = recv(data->Fd(), buffer.data(), buffer.size(), 0);
      if (n <= 0)
        break;
      received += static_cast<uint64_t>(n);
    }
    s.Reply("226 Done");
  });
  const std::string source = temp.File("huge.bin");
  {
    int fd = ::open(source.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
  }
  uint64_t reported = 0;
  uint64_t events = 0;
  const TFTPOnBlockXFer onSend = [&](TFTPSocket&, uint32_t block) {
    reported += block;
    ++events;
  };
  ftp.StoreFile({"huge.bin", source, 0, 0, onSend});
  EXPECT_EQ(received.load(), size);
  EXPECT_EQ(reported, size);
  // 4194304 full blocks and one of 1000 bytes.
  EXPECT_EQ(events, size / 1024 + 1);
  EXPECT_EQ(ftp.BytesTransferred(), size);
}

// A listing without end is cut off at a bound far above any real directory,
// by rows or by bytes; the rows read until then have been reported.
TEST_F(FTPTransferTest, EndlessListingIsCutOffKeepingTheRowsRead) {
  struct Case {
    const char* Name;
    std::string Line;
    uint64_t Lines;
    std::string Error;
  };
  // Each case goes past just one bound: 5,000,001 short rows are only some 15 MB, while 1100 rows
  // of 1,000,002 bytes exceed 1 GiB with few lines.
  const Case cases[] = {
      {"rows", "f\r\n", 5000001, "The listing is longer than 5,000,000 lines; it was cut off"},
      {"bytes", std::string(1000000, 'n') + "\r\n", 1100,
       "The listing is longer than 1 GiB; it was cut off"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    server.SetHandler("LIST", [&](FakeFtpSession& s, const std::string&) {
      s.Reply("150 Listing");
      auto data = s.ConnectData();
      std::string burst;
      // Packs rows into bursts of at least 1 MiB to save calls: 349526 of the short rows, or 2 of
      // the long ones. As whole bursts are sent, the count can run past Lines, which is a minimum.
      while (burst.size() < (1u << 20))
        burst += c.Line;
      const uint64_t perBurst = burst.size() / c.Line.size();
      for (uint64_t sent = 0; sent < c.Lines; sent += perBurst)
        if (!FakeFtpSession::SendData(*data, burst))
          break;
      data->Close();
      s.Reply("226 Done");
    });
    uint64_t rows = 0;
    ftp.OnListItem = [&](TFTPSocket&, const std::string&) { ++rows; };
    EXPECT_EQ(ErrorOf([&] { ftp.List(); }), c.Error);
    if (c.Line.size() == 3)
      EXPECT_EQ(rows, 5000000u);
    else
      EXPECT_EQ(rows, (uint64_t{1} << 30) / c.Line.size());
    EXPECT_TRUE(LockIsFree(ftp));
    // Without this the next line could be answered from the cache and would not test the control
    // connection.
    ftp.DirCache.clear();
    EXPECT_EQ(ftp.GetCurrentDir(), "/"); // in step, or else closed and failing here
  }
}

// A FIFO (or any other file that is not a regular one) would block the open
// until a writer comes, or feed the upload for ever.
TEST_F(FTPTransferTest, UploadFromAnythingButARegularFileIsRefused) {
  const std::string fifo = temp.File("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  for (const std::string& source : {fifo, std::string("/dev/zero")}) {
    SCOPED_TRACE(source);
    // Runs on another thread, so that an upload that blocks becomes a reported failure and does
    // not hang the whole test program.
    auto upload = std::async(std::launch::async, [&] {
      return ErrorOf([&] { ftp.StoreFile({"x.bin", source}); });
    });
    if (upload.wait_for(std::chrono::seconds(2)) != std::future_status::ready) {
      ADD_FAILURE() << "the upload blocks";
      int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); // lets the open go on
      // Ends an upload that is already running, as one fed by /dev/zero would be; opening the
      // writer only helps with the FIFO.
      ftp.Aborted = true;
      // The task uses the client and the loop's source by reference, so it has to finish before
      // the loop goes on.
      upload.wait();
      ::close(writer);
      continue;
    }
    EXPECT_EQ(upload.get(), "Only regular files can be uploaded");
  }
  // The kind of file is checked before the first command, so neither source leaves a trace at the
  // server.
  EXPECT_TRUE(CommandsAfterLogin().empty());
}

} // namespace
