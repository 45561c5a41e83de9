#pragma once

#include "queue/QueueItem.h"

#include <string>
#include <vector>

// The queue file: one line per job after a header line, its fields apart by
// tabs (tab, line ends and backslash escaped), never a password.

// Written whole to a new file first, then put in place.
void WriteQueueFile(const std::string& path, const std::vector<TQueueItem>& items);
// The jobs of the file; none when there is no file. A file that cannot be
// read is renamed to "<path>.unreadable" (or "-2", "-3", ... when taken),
// never removed, and an Exception names where it went.
std::vector<TQueueItem> ReadQueueFile(const std::string& path);

// One job as a line of the file and back (false for a line that is not one).
std::string QueueLine(const TQueueItem& item);
bool ParseQueueLine(const std::string& line, TQueueItem& item);
