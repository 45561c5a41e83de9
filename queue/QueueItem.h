#pragma once

#include <cstdint>
#include <string>

enum class TTransferKind : char { Download = 'D', Upload = 'U' };

// One queued transfer: everything it needs, copied from the browsing
// connection when it was queued. The window keeps it on its queue row and
// hands it to the worker whole.
struct TQueueItem {
  TTransferKind Kind = TTransferKind::Download;
  std::string RemoteName;
  std::string Host;
  uint32_t Port = 21;
  std::string UserName;
  std::string UserPass;
  std::string RemoteDir;
  std::string LocalName;
  uint64_t Size = 0;
  // Passive or active data connections, as the setting stands when it starts.
  bool Passive = true;

  bool IsDownload() const { return Kind == TTransferKind::Download; }
};
