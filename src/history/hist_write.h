#pragma once
// How the chart histories reach the disk. Each is saved whole every 2 seconds and renamed into
// place at once, so the control panel always reads fresh data; but it is flushed to the disk
// at most once a minute, and once more when the service stops. A power cut costs at most the
// last minute of a chart, and the service does not wait on the disk every 2 seconds.
#include <string>
#include <string_view>

#include "util/clock.h"
#include "util/result.h"

namespace history {

// How often a history file is written to the disk while it keeps changing.
inline constexpr util::Millis flushEvery{60'000};

// Writes a history file through the atomic writer: flushed to the disk when its last flush
// (`flushed`, updated here) is `flushEvery` old or more, otherwise only renamed into place and
// noted for flushSavedHistories.
util::Status writeHistory(const std::string& path, std::string_view text, util::SysTime& flushed,
                          util::SysTime now);
// Flushes to the disk every history file written since its last flush; returns how many.
size_t flushSavedHistories();

}  // namespace history
