#pragma once

#include <functional>
#include <string>

// The message log's view of the connections: lines sent and received on a
// connection that has a log tag, and its connection events. Any thread may
// log; the sink is called on the logging thread, one call at a time.
enum class TLogKind { Sent, Received, Event, Error };

using TNetLogSink =
    std::function<void(const std::string& tag, TLogKind kind, const std::string& text)>;

// Installs the one sink, owned by `owner`; a later call replaces it.
void SetNetLogSink(const void* owner, TNetLogSink sink);
// Removes the sink if `owner` still holds it; returns once no call runs.
void RemoveNetLogSink(const void* owner);
// Does nothing for an empty tag or without a sink.
void NetLog(const std::string& tag, TLogKind kind, const std::string& text);
// A password command shows as "pass ****".
std::string MaskPassword(const std::string& line);
