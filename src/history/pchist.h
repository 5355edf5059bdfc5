#pragma once
// The PC sensor history behind the control panel's charts: one hour of the PC's own readings,
// one row a second, recorded by the reader loop. It always holds the CPU and GPU load and every
// distinct tile sensor of every saved tile layout.
#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "sensors/tree.h"
#include "tiles/config.h"
#include "tiles/lines.h"
#include "util/clock.h"

namespace history {

// One recorded sensor.
struct pcSeries {
    std::string Key;     // "key": the tile's sensor, "|" and its title
    std::string Label;   // "label": the title, "Tile N" when empty, or "CPU LOAD"/"GPU LOAD"
    std::string Unit;    // "unit": "°C" for a unit "C"; empty while none is known
    std::string Sensor;  // "sensor": a sensor id, "auto:" + key, or "load:CPU"/"load:GPU"
    int Slot = -1;       // "slot": tile position when last recorded; -1 for the loads
};

// One recorded second.
struct pcRow {
    long long T = 0;        // Unix milliseconds
    std::vector<double> V;  // one per series in series order; NaN: no reading
    // The row's line in the file, kept from one save to the next (the file holds an hour of
    // rows and is written every 2 seconds), and the number of series it was made for. Whoever
    // changes `V` of a recorded row clears `line`.
    mutable std::string line;
    mutable size_t lineSeries = 0;
};

// One tile to record.
struct pcTile {
    int Slot = -1;  // -1 for the loads
    tiles::Slot S;
    tiles::SlotVal V;
    int From = -1;  // the reading whose value `V` holds; -1 for the mapping's value or none
};

struct pcHist {
    std::vector<pcSeries> Series;  // in order of first appearance
    long long Rev = 0;             // raised when series go and on every load
    std::deque<pcRow> rows;        // oldest first, at most one hour
    std::set<std::string> active;  // the keys of the latest row
    bool dirty = false;
    util::SysTime saved{};
    util::SysTime flushed{};  // when the file was last flushed to the disk
};

// The first reading of the class (exactly), unit "%" and group caption "Load" (any case) whose
// name is the earliest of `names` (any case); else the first such reading; else nothing.
const sensors::reading* findLoad(const std::vector<sensors::reading>& readings, std::string_view cls,
                                 const std::vector<std::string_view>& names);
// The CPU and GPU load tiles, those found, CPU first.
std::vector<pcTile> alwaysTiles(const std::vector<sensors::reading>& readings);
// "config.json" (the default layout when it cannot be read), then every readable
// "config-*.json" of the settings folder in the order of their names. The list is shared with
// later calls while no layout changes.
std::shared_ptr<const std::vector<tiles::Config>> allLayouts();
// The loads and every distinct tile sensor and title of every layout, with their values.
// `mapped`: the readings' automatic mapping, when the caller has it already.
std::vector<pcTile> pcTilesFor(const std::vector<sensors::reading>& readings,
                               const sensors::mapping* mapped = nullptr);
// The same for the layouts given.
std::vector<pcTile> pcTilesFor(const std::vector<sensors::reading>& readings, const std::vector<tiles::Config>& layouts,
                               const sensors::mapping* mapped);

// Appends a row of the tiles' values (at most one per 900 ms) and trims.
void recordTiles(pcHist& h, const std::vector<pcTile>& tiles, util::SysTime now);
// Drops rows older than an hour and series that have no value left and are no longer recorded.
void trim(pcHist& h, util::SysTime now);

using Layouts = std::shared_ptr<const std::vector<tiles::Config>>;

// Where each value of a row comes from, worked out when a row was recorded whole. It serves
// the next rows while the readings keep their shape (`sensors::treeReader`), the layouts stay
// the same list and the history its series: those rows are made from the values alone.
struct rowPlan {
    struct source {
        size_t at;        // the series
        int reading;      // the reading whose value goes in, or -1:
        std::string key;  // the automatic mapping's key; empty: no value
    };
    uint64_t shape = 0;  // 0: fits nothing
    Layouts layouts;
    long long rev = 0;
    size_t series = 0;
    std::vector<source> sources;
};

// Records a row of the readings' tiles for `layouts` (at most one per 900 ms): from `plan` when
// it fits, otherwise worked out whole, and then `plan` is made again. `mapped`: the readings'
// automatic mapping, when the caller has it already.
void recordRow(pcHist& h, rowPlan& plan, const std::vector<sensors::reading>& readings, uint64_t shape,
               const Layouts& layouts, const sensors::mapping* mapped, util::SysTime now);

// One tick of the reader loop: loads the history on the first call, records a row when the
// readings are good, and saves. `shape`: the list's shape, when it came from `sensors::treeReader`.
void recordPCSensors(const std::vector<sensors::reading>& readings, bool ok, util::SysTime now,
                     const sensors::mapping* mapped = nullptr, uint64_t shape = 0);
// When the service stops: saves the rows recorded since the last save of the PC history and
// flushes every chart history file to the disk, so that none of it waits on the system.
void saveHistoriesOnStop(util::SysTime now);

}  // namespace history
