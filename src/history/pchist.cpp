#include "history/pchist.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "history/hist_write.h"
#include "history/pchist_file.h"
#include "sensors/mapping.h"
#include "settings/paths.h"
#include "util/fs.h"
#include "util/text.h"

namespace history {

namespace {

using namespace std::chrono_literals;

constexpr auto rowEvery = 900ms;
constexpr auto keepFor = 1h;

long long unixMillis(util::SysTime t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

std::string titleOf(const pcTile& t) {
    std::string title = util::trim(t.S.Label);
    return title.empty() ? "Tile " + std::to_string(t.Slot + 1) : title;
}

std::string unitOf(const pcTile& t) {
    const std::string& unit = t.S.Unit.empty() ? t.V.Unit : t.S.Unit;
    return util::toUpper(unit) == "C" ? "°C" : unit;
}

std::optional<pcTile> loadTile(const std::vector<sensors::reading>& readings, std::string_view cls,
                               const std::vector<std::string_view>& names, std::string title,
                               std::string sensor) {
    const auto* r = findLoad(readings, cls, names);
    if (!r) return std::nullopt;
    const std::string percent = "%";
    pcTile t;
    t.From = int(r - readings.data());
    t.S.Enabled = true;
    t.S.Label = std::move(title);
    t.S.Sensor = std::move(sensor);
    t.S.Unit = percent;
    t.V = tiles::SlotVal{true, r->value, percent};
    return t;
}

// The position of the series for this tile, added at the end when new.
size_t seriesFor(pcHist& h, const pcTile& t, const std::string& key, const std::string& title,
                 const std::string& unit) {
    for (size_t i = 0; i < h.Series.size(); ++i) {
        auto& s = h.Series[i];
        if (s.Key != key) continue;
        if (s.Unit.empty() && !unit.empty()) s.Unit = unit;
        s.Slot = t.Slot;
        return i;
    }
    h.Series.push_back(pcSeries{key, title, unit, t.S.Sensor, t.Slot});
    return h.Series.size() - 1;
}

bool hasValueAt(const std::deque<pcRow>& rows, size_t i) {
    return std::any_of(rows.begin(), rows.end(),
                       [i](const pcRow& r) { return i < r.V.size() && !std::isnan(r.V[i]); });
}

}  // namespace

const sensors::reading* findLoad(const std::vector<sensors::reading>& readings, std::string_view cls,
                                 const std::vector<std::string_view>& names) {
    std::vector<const sensors::reading*> loads;
    for (const auto& r : readings)
        if (r.hw == cls && r.unit == "%" && util::toLower(r.grp) == "load") loads.push_back(&r);
    for (auto name : names) {
        const std::string want = util::toLower(name);
        for (const auto* r : loads)
            if (util::toLower(r->name) == want) return r;
    }
    return loads.empty() ? nullptr : loads.front();
}

std::vector<pcTile> alwaysTiles(const std::vector<sensors::reading>& readings) {
    std::vector<pcTile> out;
    if (auto cpu = loadTile(readings, "cpu", {"CPU Total"}, "CPU LOAD", "load:CPU")) out.push_back(*cpu);
    if (auto gpu = loadTile(readings, "gpu", {"GPU Core", "D3D 3D"}, "GPU LOAD", "load:GPU"))
        out.push_back(*gpu);
    return out;
}

namespace {

// A layout as last read, with the file's time then: the reader loop asks for every layout on
// every tick, and layouts change only when someone saves one.
struct keptLayout {
    util::FileStamp stamp;
    tiles::Loaded loaded;
};

std::mutex layoutsMu;
std::map<std::string, keptLayout> keptLayouts;  // by path; guarded by layoutsMu

// The names of the displays' own layouts, as the folder was last listed.
struct listedLayouts {
    std::string dir;
    util::SysTime at{};
    std::vector<std::string> names;
};
listedLayouts listed;  // guarded by layoutsMu

// The layouts as last handed out, with the files they came from: every tick asks, and they
// change only when someone saves one, so the same list serves until then.
struct madeLayouts {
    std::vector<std::string> paths;  // the readable display layouts, after "config.json"
    std::shared_ptr<const std::vector<tiles::Config>> configs;
    std::string dir;        // the settings folder they came from
    util::SysTime at{};     // when their files were last looked at
};
madeLayouts layoutList;  // guarded by layoutsMu

// Listing the folder on every tick costs more than the rest of the history's work: it is listed
// again every few seconds, so a display's first own layout joins the history shortly after it
// is saved, while the layouts already known are looked at every `lookEvery`.
constexpr auto listEvery = std::chrono::seconds(5);

// The known layouts' files are looked at again after this long: a saved layout reaches the
// history within it, and the ticks in between cost nothing for the layouts.
constexpr auto lookEvery = std::chrono::seconds(2);

// The layout at `path`, read again only when the file's time changed or the file is young (a
// missing file has no time and is read when it appears).
// `kept` receives the entries asked for, so layouts whose files went are forgotten; `reread`
// is set when the file was read.
const tiles::Loaded& layoutAt(const std::string& path, std::map<std::string, keptLayout>& kept, bool& reread) {
    const auto stamp = util::fileStamp(path);
    auto it = keptLayouts.find(path);
    if (it == keptLayouts.end() || !util::unchanged(stamp, it->second.stamp)) {
        reread = true;
        keptLayout fresh{stamp, tiles::loadConfigFrom(path)};
        return kept.insert_or_assign(path, std::move(fresh)).first->second.loaded;
    }
    return kept.insert_or_assign(path, std::move(it->second)).first->second.loaded;
}

// The display layouts' file names in `dir`, listed again when `listEvery` has passed.
const std::vector<std::string>& layoutNames(std::string dir, util::SysTime now) {
    if (dir == listed.dir && now >= listed.at && now - listed.at < listEvery) return listed.names;
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(util::u8path(dir), ec)) {
        std::string name = util::pathString(e.path().filename());
        if (name.starts_with("config-") && name.ends_with(".json")) names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    listed = listedLayouts{std::move(dir), now, std::move(names)};
    return listed.names;
}

}  // namespace

std::shared_ptr<const std::vector<tiles::Config>> allLayouts() {
    std::lock_guard lock(layoutsMu);
    const auto now = util::now();
    std::string dir = settings::configDir();
    if (layoutList.configs && dir == layoutList.dir && now >= layoutList.at && now - layoutList.at < lookEvery)
        return layoutList.configs;
    const auto& names = layoutNames(dir, now);
    std::map<std::string, keptLayout> kept;
    bool reread = false;
    const auto& main = layoutAt(settings::configPath(), kept, reread);
    std::vector<std::string> readable;
    for (const auto& name : names) {
        std::string path = settings::settingsFile(name);
        if (layoutAt(path, kept, reread).status) readable.push_back(std::move(path));
    }
    keptLayouts = std::move(kept);
    // The same layouts as last time: the list made then serves, unchanged.
    if (!reread && readable == layoutList.paths && layoutList.configs && dir == layoutList.dir) {
        layoutList.at = now;
        return layoutList.configs;
    }
    auto configs = std::make_shared<std::vector<tiles::Config>>();
    configs->push_back(main.config);  // the default layout when unreadable
    for (const auto& path : readable) configs->push_back(keptLayouts.at(path).loaded.config);
    layoutList = madeLayouts{std::move(readable), std::move(configs), std::move(dir), now};
    return layoutList.configs;
}

std::vector<pcTile> pcTilesFor(const std::vector<sensors::reading>& readings, const sensors::mapping* mapped) {
    return pcTilesFor(readings, *allLayouts(), mapped);
}

std::vector<pcTile> pcTilesFor(const std::vector<sensors::reading>& readings, const std::vector<tiles::Config>& layouts,
                               const sensors::mapping* mapped) {
    // One mapping serves every layout.
    std::optional<sensors::mapping> own;
    if (!mapped) mapped = &own.emplace(sensors::mapReadings(readings));
    std::vector<pcTile> out = alwaysTiles(readings);
    std::set<std::string> seen;
    for (const auto& t : out) seen.insert(t.S.Sensor + "|" + t.S.Label);
    for (const auto& cfg : layouts) {
        const auto vals = tiles::evalSlots(readings, cfg, mapped);
        for (size_t i = 0; i < tiles::slotCount; ++i) {
            const auto& slot = cfg.Slots[i];
            if (!slot.Enabled || slot.Sensor.empty()) continue;
            if (!seen.insert(slot.Sensor + "|" + util::trim(slot.Label)).second) continue;
            const int from = vals[i].Has && tiles::autoKey(slot.Sensor).empty() ? tiles::findSensor(readings, slot.Sensor) : -1;
            out.push_back(pcTile{static_cast<int>(i), slot, vals[i], from});
        }
    }
    return out;
}

namespace {

bool recorded(const pcTile& t) { return t.S.Enabled && !t.S.Sensor.empty(); }

bool rowDue(const pcHist& h, long long t) { return h.rows.empty() || t - h.rows.back().T >= rowEvery.count(); }

void addRow(pcHist& h, long long t, const std::vector<std::pair<size_t, double>>& values, util::SysTime now) {
    pcRow row{t, std::vector<double>(h.Series.size(), std::nan(""))};
    for (const auto& [at, v] : values) row.V[at] = v;
    h.rows.push_back(std::move(row));
    trim(h, now);
    h.dirty = true;
}

}  // namespace

void recordTiles(pcHist& h, const std::vector<pcTile>& tiles, util::SysTime now) {
    const long long t = unixMillis(now);
    if (!rowDue(h, t)) return;
    h.active.clear();
    std::vector<std::pair<size_t, double>> values;
    for (const auto& tile : tiles) {
        if (!recorded(tile)) continue;
        const std::string title = titleOf(tile);
        const std::string key = tile.S.Sensor + "|" + title;
        h.active.insert(key);
        const size_t at = seriesFor(h, tile, key, title, unitOf(tile));
        values.emplace_back(at, tile.V.Has ? tile.V.Val : std::nan(""));
    }
    addRow(h, t, values, now);
}

void trim(pcHist& h, util::SysTime now) {
    const long long cutoff = unixMillis(now) - std::chrono::duration_cast<util::Millis>(keepFor).count();
    while (!h.rows.empty() && h.rows.front().T < cutoff) h.rows.pop_front();
    if (h.rows.empty()) return;
    std::vector<size_t> keep;
    for (size_t i = 0; i < h.Series.size(); ++i)
        if (h.active.count(h.Series[i].Key) || hasValueAt(h.rows, i)) keep.push_back(i);
    if (keep.size() == h.Series.size()) return;
    std::vector<pcSeries> series;
    for (size_t i : keep) series.push_back(h.Series[i]);
    h.Series = std::move(series);
    for (auto& row : h.rows) {
        std::vector<double> v;
        for (size_t i : keep) v.push_back(i < row.V.size() ? row.V[i] : std::nan(""));
        row.V = std::move(v);
        row.line.clear();
    }
    // Readers holding the old series order must fetch everything again.
    ++h.Rev;
}

namespace {

// The plan for the tiles just recorded whole; one that fits nothing when a tile has no series
// (its row was not due).
rowPlan planFor(const pcHist& h, const std::vector<pcTile>& tiles, uint64_t shape, const Layouts& layouts) {
    rowPlan plan{shape, layouts, h.Rev, h.Series.size(), {}};
    for (const auto& tile : tiles) {
        if (!recorded(tile)) continue;
        const std::string key = tile.S.Sensor + "|" + titleOf(tile);
        auto it = std::find_if(h.Series.begin(), h.Series.end(), [&](const pcSeries& s) { return s.Key == key; });
        if (it == h.Series.end()) return {};
        rowPlan::source src{size_t(it - h.Series.begin()), tile.From, {}};
        if (src.reading < 0) src.key = tiles::autoKey(tile.S.Sensor);
        plan.sources.push_back(std::move(src));
    }
    return plan;
}

bool fits(const rowPlan& plan, const pcHist& h, uint64_t shape, const Layouts& layouts) {
    return plan.shape != 0 && plan.shape == shape && plan.layouts == layouts && plan.rev == h.Rev &&
           plan.series == h.Series.size();
}

double valueOf(const rowPlan::source& src, const std::vector<sensors::reading>& readings, const sensors::mapping& mapped) {
    if (src.reading >= 0) return readings[size_t(src.reading)].value;
    if (src.key.empty()) return std::nan("");
    auto it = mapped.find(src.key);
    return it == mapped.end() ? std::nan("") : it->second;
}

}  // namespace

void recordRow(pcHist& h, rowPlan& plan, const std::vector<sensors::reading>& readings, uint64_t shape,
               const Layouts& layouts, const sensors::mapping* mapped, util::SysTime now) {
    std::optional<sensors::mapping> own;
    if (!mapped) mapped = &own.emplace(sensors::mapReadings(readings, shape));
    if (!fits(plan, h, shape, layouts)) {
        const auto tiles = pcTilesFor(readings, *layouts, mapped);
        recordTiles(h, tiles, now);
        plan = shape == 0 ? rowPlan{} : planFor(h, tiles, shape, layouts);
        return;
    }
    const long long t = unixMillis(now);
    if (!rowDue(h, t)) return;
    std::vector<std::pair<size_t, double>> values;
    values.reserve(plan.sources.size());
    for (const auto& src : plan.sources) values.emplace_back(src.at, valueOf(src, readings, *mapped));
    addRow(h, t, values, now);
}

namespace {

// Recorded by the reader loop; saved once more by whoever stops the service.
struct PCRecorder {
    std::mutex mu;
    std::optional<pcHist> hist;  // guarded by mu; loaded on the first tick
    rowPlan plan;                // guarded by mu
};

PCRecorder& recorder() {
    static PCRecorder r;
    return r;
}

}  // namespace

void recordPCSensors(const std::vector<sensors::reading>& readings, bool ok, util::SysTime now,
                     const sensors::mapping* mapped, uint64_t shape) {
    PCRecorder& r = recorder();
    std::lock_guard lock(r.mu);
    if (!r.hist) r.hist = loadPCHist(pcHistName, now);
    if (ok) recordRow(*r.hist, r.plan, readings, shape, allLayouts(), mapped, now);
    save(*r.hist, pcHistName, now);
}

void saveHistoriesOnStop(util::SysTime now) {
    PCRecorder& r = recorder();
    {
        std::lock_guard lock(r.mu);
        if (r.hist) saveAtStop(*r.hist, pcHistName, now);
    }
    (void)flushSavedHistories();
}

}  // namespace history
