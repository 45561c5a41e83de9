#pragma once

#include "queue/QueueItem.h"

class TFTPSocket;

// A finished copy gets the modification time of the file it copies. A
// server that will not tell or take a time leaves the copy as it is: the
// log says so (once per login when the server knows no such command) and
// the job has still done its work.

// The complete download (at job.LocalName) gets the server's time: the
// listing's when that was exact, else the server's answer to MDTM.
void KeepDownloadTime(TFTPSocket& conn, const TQueueItem& job);
// The server's copy of a finished upload gets the local file's time, by
// MFMT where the server's features list it (nowhere else).
void KeepUploadTime(TFTPSocket& conn, const TQueueItem& job);
