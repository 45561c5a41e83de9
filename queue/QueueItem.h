#pragma once

#include "net/FtpLogin.h"

#include <cstdint>
#include <string>

enum class TTransferKind : char { Download = 'D', Upload = 'U' };

// One queued transfer: everything it needs, copied from the browsing
// connection when it was queued. The window keeps it on its queue row and
// hands it to the worker whole.
struct TQueueItem {
  TTransferKind Kind = TTransferKind::Download;
  std::string RemoteName;
  std::string RemoteDir;
  std::string LocalName;
  uint64_t Size = 0;
  // The data-connection mode and the encryption are those in force when it starts.
  TFtpLogin Login;

  bool IsDownload() const { return Kind == TTransferKind::Download; }
};
