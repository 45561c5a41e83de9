#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

class TFTPSocket;
using TFTPOnBlockXFer = std::function<void(TFTPSocket& Sender, uint32_t BlockSize)>;

// One file transfer on a connection: what moves where, and who hears of it.
// The connection keeps none of it once the transfer has ended.
struct TTransferRequest {
  std::string RemoteName{};
  std::string LocalName{};
  // Where the transfer starts in the file: 0 is the whole file; more goes
  // on from there (the local file's first bytes, or the server's file's).
  uint64_t StartOffset = 0;
  // The size the listing showed: a download that brings fewer bytes fails,
  // unless the server announced a size of its own.
  uint64_t ListedSize = 0;
  // Called per block of TFTPSocket::BlockSize bytes (the last may be shorter).
  TFTPOnBlockXFer OnBlock{};
  // A stop asked for by the owner: the transfer's waits on a silent server
  // look at it, and it aborts the transfer as Aborted does.
  const std::atomic<bool>* Stop = nullptr;
  // A failed download keeps what it received (a ".part" file to go on from).
  bool KeepPartial = false;
  // A download asks the file's time (MDTM) in the same write as the data
  // connection's command, so the answer costs no round trip of its own;
  // TFTPSocket::AskedModTime has it afterwards.
  bool AskModTime = false;
};
