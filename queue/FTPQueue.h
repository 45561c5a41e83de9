#pragma once

#include "net/TlsSettings.h"
#include "queue/QueueItem.h"
#include "queue/QueueNotify.h"

#include <cstdint>
#include <memory>
#include <string>

class TFTPSocket;
class TSemaphore;

// Start one worker for the record and return at once; `window` may be null
// (post nothing). The function, not the record's Kind, says which way it goes.
void StartDownload(TQueueWindow* window, TQueueItem job);
void StartUpload(TQueueWindow* window, TQueueItem job);

void StopCurrentTransfer();
bool IsTransferRunning();

// The parked connection: taken only by a job (or the window) for an equal
// login record; parking another closes the old one with quit.
std::unique_ptr<TFTPSocket> TakeParked(const TFtpLogin& login);
void Park(std::unique_ptr<TFTPSocket> Conn);

TSemaphore& QueueLock();

// The response time-out of the workers' connections (16 s; tests use less).
void SetQueueResponseTimeout(uint32_t seconds);

// How the workers' new connections check TLS peers (the window's settings and
// trust store); a worker never asks about a certificate.
void SetQueueTlsSettings(TTlsSettings settings);
TTlsSettings QueueTlsSettings();
