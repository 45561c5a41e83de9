#pragma once

#include "queue/ExistingFile.h"

// What the engine does around each file it moves, as the user set it.
struct TTransferPolicy {
  // A download whose local name is taken ("DownloadExists"): a free name
  // beside it, as downloads always had.
  TExistsAnswer DownloadExists = TExistsAnswer::Rename;
  // An upload whose name in the server's folder is taken ("UploadExists"):
  // the user is asked, as an upload replaces the server's file for good.
  TExistsAnswer UploadExists = TExistsAnswer::Ask;
  // Copies get the modification time of the file they copy ("KeepTimes").
  bool KeepTimes = true;
  // Each finished file is compared with the server's checksum where the
  // server offers one ("Verify").
  bool Verify = true;
};
