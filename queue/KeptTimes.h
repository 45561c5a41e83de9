#pragma once

#include "queue/QueueItem.h"

class TFTPSocket;

// A finished copy gets the modification time of the file it copies. A
// server that will not tell or take a time leaves the copy as it is: the
// log says so (once per login when the server knows no such command) and
// the job has still done its work.

// Whether the download is to ask the server's time along with its transfer
// (TTransferRequest::AskModTime): not when the listing's time was exact, nor
// of a server known to have no MDTM.
bool AsksDownloadTime(const TFTPSocket& conn, const TQueueItem& job);
// The complete download (at job.LocalName) gets the server's time: the
// listing's when that was exact, else the answer asked along with it.
void KeepDownloadTime(TFTPSocket& conn, const TQueueItem& job);
// The server's copy of a finished upload gets the local file's time, by
// MFMT where the server's features list it (nowhere else).
void KeepUploadTime(TFTPSocket& conn, const TQueueItem& job);
