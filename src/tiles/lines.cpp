/*
 * Turns readings and a tile layout into values, then formats both as comma-separated text for the
 * display. evalSlots has to run before slotLine and valueLine: the first borrows the evaluated
 * unit where a tile sets none, the second prints the evaluated numbers. A tile is known by its
 * index alone, which is the same in Config::Slots, in SlotVals and in the text sent. legacyLine
 * works straight from a mapping and needs no layout.
 */
#include "tiles/lines.h"

#include <charconv>
#include <optional>

#include "util/format.h"

namespace tiles {
namespace {

constexpr std::string_view autoPrefix = "auto:";

// Decimals the display uses when the tile leaves them to the unit.
int autoDecimals(std::string_view unit) {
    if (unit == "A") return 1;
    if (unit == "V") return 2;
    if (unit == "GB" || unit == "TB" || unit == "GB/S") return 1;
    return 0;
}

void appendInt(std::string& out, long long v) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, end);
}

}  // namespace

SlotVals evalSlots(const std::vector<sensors::reading>& readings, const Config& cfg,
                   const sensors::mapping* given) {
    SlotVals vals;
    std::optional<sensors::mapping> own;
    const sensors::mapping* mapped = given;
    for (size_t i = 0; i < slotCount; ++i) {
        const Slot& s = cfg.Slots[i];
        // A skipped tile keeps its default value: Has false and an empty unit.
        if (!s.Enabled || s.Sensor.empty()) continue;
        SlotVal& v = vals[i];
        std::string_view sensor = s.Sensor;
        if (sensor.starts_with(autoPrefix)) {
            const std::string_view key = autoKey(sensor);
            // Set before the lookup, so slotLine still has a unit when the key has no mapped
            // value.
            v.Unit.assign(1, key == "PWR" ? 'W' : 'C');
            // Computed at the first "auto:" tile when the caller gave no mapping, then reused; own
            // keeps it alive for the rest of the loop.
            if (!mapped) mapped = &own.emplace(sensors::mapReadings(readings));
            auto it = mapped->find(key);
            if (it != mapped->end()) {
                v.Has = true;
                v.Val = it->second;
            }
            continue;
        }
        if (int at = findSensor(readings, sensor); at >= 0) v = {true, readings[size_t(at)].value, readings[size_t(at)].unit};
    }
    return vals;
}

std::string_view autoKey(std::string_view sensor) {
    return sensor.starts_with(autoPrefix) ? sensor.substr(autoPrefix.size()) : std::string_view();
}

int findSensor(const std::vector<sensors::reading>& readings, std::string_view sensor) {
    for (size_t i = 0; i < readings.size(); ++i)
        if (readings[i].id == sensor) return int(i);
    return -1;
}

std::string slotLine(size_t index, const Config& cfg, const SlotVals& vals) {
    const Slot& s = cfg.Slots[index];
    const std::string& unit = s.Unit.empty() ? vals[index].Unit : s.Unit;
    // An enabled, not simple tile 0 with Dec -1, unit "V", Warn 0 and no label becomes
    // "#SC,0,1,0,2,0,V,SENSOR 1".
    int dec = s.Dec >= 0 ? s.Dec : autoDecimals(unit);
    std::string label = s.Label.empty() ? "SENSOR " + std::to_string(index + 1) : s.Label;
    std::string out = "#SC,";
    appendInt(out, (long long)index);
    out += s.Enabled ? ",1," : ",0,";
    out += s.Simple ? "1," : "0,";
    appendInt(out, dec);
    out += ',';
    out += util::formatFloat(s.Warn);
    out += ',';
    out += unit;
    out += ',';
    out += label;
    return out;
}

std::string valueLine(const Config& cfg, const SlotVals& vals) {
    std::string out;
    for (size_t i = 0; i < slotCount; ++i) {
        if (!cfg.Slots[i].Enabled) continue;
        out += out.empty() ? "#SV," : ",";
        appendInt(out, (long long)i);
        out += '=';
        // NaN fails both range comparisons below, so like a missing value it leaves just "3=" for
        // tile 3.
        const SlotVal& v = vals[i];
        // Values the display cannot show are sent empty.
        if (v.Has && v.Val > -1000000 && v.Val < 1000000000) {
            char buf[32];
            auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v.Val, std::chars_format::fixed, 2);
            out.append(buf, end);
        }
    }
    return out;
}

std::string legacyLine(const sensors::mapping& m) {
    std::string out;
    for (std::string_view key : sensors::mappingKeys) {
        auto it = m.find(key);
        // The negated range test also drops NaN.
        if (it == m.end() || !(it->second >= 0 && it->second <= 2000)) continue;
        out += out.empty() ? "#SI," : ",";
        out += key;
        out += '=';
        // Adding 0.5 before the cast rounds to the nearest whole number, as negatives are already
        // dropped: 45.5 gives 46.
        appendInt(out, (long long)(it->second + 0.5));
    }
    return out;
}

}  // namespace tiles
