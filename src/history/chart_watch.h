#pragma once
// Whether anyone looks at the charts. The histories change every second, but a chart is open
// only now and then: while one is, the control panel touches "charts.request" and the service
// saves the histories every 2 seconds; otherwise once a minute (and when a display goes or the
// service stops), which spares the disk and the PC a file every second all day.
#include <string>

#include "util/clock.h"

namespace history {

// A chart counts as open this long after the panel last touched the request.
inline constexpr util::Millis chartsOpenFor{15'000};
// How often the histories are saved while they change, with and without an open chart.
inline constexpr util::Millis saveWhileWatched{2'000};
inline constexpr util::Millis saveUnwatched{60'000};

std::string chartsRequestPath();

// Control panel, before it reads a history file for a chart: touches the request (at most
// every few seconds). When that chart had not been asked for lately and its file is older than
// a save while watched, waits (at most 1.5 s) for the service to save it again, so a chart just
// opened starts with the last seconds rather than the last minute.
void noteChartOpen(const std::string& historyFile);

// Service: how long a changing history may wait before it is saved, judged from the request's
// time (looked at no more than once a second).
util::Millis historySaveEvery(util::SysTime now);

}  // namespace history
