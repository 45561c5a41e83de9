#pragma once

#include <cstdint>
#include <string>

// "HH:mm:ss.zzz" of a moment given as milliseconds since the epoch, in a zone
// `offsetSeconds` east of UTC.
std::string FormatClockTime(int64_t epochMs, int offsetSeconds);

// The local "HH:mm:ss.zzz" of now, cheap enough to stamp every log line:
// the zone's offset is asked once a minute per thread (zones change only on
// a minute), not on each call, which would read the zone file each time.
std::string LocalClockTime();
