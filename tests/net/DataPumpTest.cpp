#include "net/DataPump.h"
#include "net/BaseSocket.h"
#include "net/LocalFile.h"
#include "tests/support/ErrorOf.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>

#include <vector>

namespace {

bool SigPipePending() {
  sigset_t pending;
  sigpending(&pending);
  return sigismember(&pending, SIGPIPE) == 1;
}

} // namespace

// sendfile cannot be told not to signal: a connection that can no longer send
// must fail the upload with the send error, not end the program with SIGPIPE.
TEST(DataPumpTest, UploadOnAConnectionThatCannotSendFailsWithoutASignal) {
  TempDir temp;
  WriteWholeFile(temp.File("up.bin"), std::string(1 << 20, 'u'));
  LoopbackPeer peer([](PeerConnection& c) { c.ReadAll(3000); });
  for (bool zeroCopy : {true, false}) {
    SCOPED_TRACE(zeroCopy ? "sendfile" : "buffered copy");
    TBaseSocket data;
    ASSERT_TRUE(data.Connect("127.0.0.1", peer.Port(), 5));
    data.SetNonBlocking();
    // Writing after our own shutdown is EPIPE, the error that raises the signal.
    ASSERT_EQ(::shutdown(data.Handle(), SHUT_WR), 0);
    TLocalFile file(temp.File("up.bin"), O_RDONLY);
    std::vector<char> buffer(64 << 10);
    auto pump = TDataPump::Sending(data, file, buffer.data(), buffer.size(), zeroCopy, 100);
    std::size_t moved = 0;
    EXPECT_EQ(ErrorOf([&] { pump->Step(moved); }), "Error sending file buffer");
    pump.reset();
    EXPECT_FALSE(SigPipePending());
  }
}
