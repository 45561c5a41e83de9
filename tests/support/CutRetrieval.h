#pragma once

#include "FakeFtpServer.h"

#include <sys/socket.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Makes the fake server's RETR take REST and serve `contents`, cutting the
// first data connection after `cut` bytes: with a reset, or closed in good
// order; either way followed by 426. Later RETRs send the rest from their
// REST offset.
class CutRetrieval {
public:
  CutRetrieval(FakeFtpServer& server, std::string contents, std::size_t cut, bool reset)
      : FContents(std::move(contents)), FCut(cut), FReset(reset) {
    server.SetHandler("REST", [this](FakeFtpSession& session, const std::string& argument) {
      std::lock_guard hold(FMutex);
      FRest = std::stoull(argument);
      session.Reply("350 Restarting at " + argument);
    });
    server.SetHandler("RETR",
                      [this](FakeFtpSession& session, const std::string&) { Serve(session); });
  }

  // Where each RETR started, in order.
  std::vector<uint64_t> Offsets() const {
    std::lock_guard hold(FMutex);
    return FOffsets;
  }

private:
  void Serve(FakeFtpSession& session) {
    session.Reply("150 Opening BINARY mode data connection");
    auto data = session.ConnectData();
    uint64_t from = 0;
    bool first = false;
    {
      std::lock_guard hold(FMutex);
      from = FRest;
      FRest = 0;
      FOffsets.push_back(from);
      first = FOffsets.size() == 1;
    }
    if (first) {
      FakeFtpSession::SendData(*data, FContents.substr(0, FCut));
      if (FReset) {
        linger reset{1, 0};
        setsockopt(data->Fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      }
      data->Close();
      session.Reply("426 Connection closed; transfer aborted");
      return;
    }
    FakeFtpSession::SendData(*data, FContents.substr(from));
    data->Close();
    session.Reply("226 Transfer complete");
  }

  const std::string FContents;
  const std::size_t FCut;
  const bool FReset;
  mutable std::mutex FMutex;
  uint64_t FRest = 0;
  std::vector<uint64_t> FOffsets;
};
