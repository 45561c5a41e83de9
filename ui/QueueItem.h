#pragma once

#include <cstdint>
#include <string>

// The record of one queue row: everything its transfer needs, copied from
// the browsing connection when it was queued.
struct TQueueItem {
  char Kind = 'D'; // 'D' download, 'U' upload
  std::string RemoteName;
  std::string Host;
  uint32_t Port = 21;
  std::string UserName;
  std::string UserPass;
  std::string RemoteDir;
  std::string LocalName;
  uint64_t Size = 0;
};
