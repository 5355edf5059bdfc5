#pragma once
// The display's own chart history: one sample per period with eight values, downloaded by the
// display's worker when it connects, kept current from the samples the display streams
// afterwards and asked again for what was missed.
#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>

#include "display/channel.h"
#include "display/protocol.h"
#include "util/clock.h"

namespace history {

inline constexpr size_t histValues = 8;
// A value the display did not have.
inline constexpr int32_t missingValue = std::numeric_limits<int32_t>::min();
// The newest samples kept: one hour at one sample a second.
inline constexpr size_t maxSamples = 3600;

struct histSample {
    long long Seq = 0;                        // the display's own count, from 1 upwards
    long long T = 0;                          // milliseconds since 1970, assigned by the PC
    std::array<int32_t, histValues> V{};      // `missingValue` where the display had none
};

// The history of one display for one connection of its worker.
struct histState {
    int supported = 0;          // 0 not yet known, 1 supported, -1 not supported
    long long period = 0;       // milliseconds per sample as reported
    long long up = 0;           // the display's uptime counter from the last header
    bool downloading = false;   // the last header announced samples still to come
    long long first = 0;        // sequence range of the last header
    long long last = 0;
    std::deque<histSample> samples;  // by sequence, no duplicates, the newest `maxSamples`
    util::SysTime lastData{};   // when the last "#HD," line arrived
    bool gap = false;           // samples are missing: ask again
    util::SysTime lastQuery{};  // when the last query was sent
    bool dirty = false;         // changed since the last save
    std::string id;             // names one continuous history of the display
    util::SysTime lastSave{};
    util::SysTime flushed{};    // when the file was last flushed to the disk
};

// Milliseconds per sample, 1000 when the display reported none.
long long effectivePeriod(const histState& h);
// Empties the history and starts a new one under a new id.
void reset(histState& h);
// Adds a sample in sequence order, replacing one of the same sequence.
void add(histState& h, long long seq, long long t, const std::array<int32_t, histValues>& v);

// Takes one line beginning with "#H" ("#HB," header, "#HD," data, "#HE" end).
void histDispatch(histState& h, const std::string& line);
// Hands this display's "#H" lines to `h` for the rest of the connection.
void bindHistory(display::vxDev& dev, histState& h);

// Asks for the samples from sequence `since` (0: all) and takes the answer; false when no
// header came within 2.5 seconds.
bool histQuery(histState& h, display::vxDev& dev, const display::Channel& ch, long long since,
               const display::LogFn& log);
// One step of the download once per worker pass, after the handshake: the first download,
// then a new query after a gap or when the live samples stopped.
void histService(histState& h, display::vxDev& dev, const display::Channel& ch,
                 const display::LogFn& log);

}  // namespace history
