/*
 * Turns cumulative energy counters into watts per processor socket. packagePowers collects
 * counters from powercap, or from amd_energy devices when powercap yields none, and wattsSince
 * compares each with the sample stored by the call before. The samples sit in a process-wide map
 * under a mutex, so a counter's first reading only sets a starting point and yields no power.
 */
#include "sensors/hwmon_energy.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "sensors/hwmon.h"
#include "util/fs.h"
#include "util/text.h"

namespace sensors {

namespace {

struct counter {
    int socket = 0;
    std::string sid;
    unsigned long long microjoules = 0;
    unsigned long long range = 0;  // the value after which it starts again at 0; 0 when unknown
};

struct sample {
    unsigned long long microjoules = 0;
    util::SysTime at;
};

// The previous reading per root and counter, so that each call measures since the one before.
std::mutex sampleMu;
std::map<std::string, sample> samples;  // guarded by sampleMu

// "package-1" is socket 1; other zones (core, uncore, dram, psys) are parts or more than it.
std::optional<int> socketAfter(const std::string& text, std::string_view prefix) {
    if (!util::startsWith(text, prefix)) return std::nullopt;
    auto n = util::parseInt(std::string_view(text).substr(prefix.size()));
    if (!n || *n < 0 || *n > 255) return std::nullopt;
    return int(*n);
}

std::vector<counter> powercapCounters(const std::string& root) {
    const std::string dir = underRoot(root, "sys/class/powercap");
    std::vector<counter> out;
    for (const auto& zone : fileNames(dir)) {
        // Top-level zones only: "intel-rapl:0", not its parts "intel-rapl:0:0".
        if (!socketAfter(zone, "intel-rapl:")) continue;
        const std::string zoneDir = util::joinPath(dir, zone);
        // The socket comes from the zone's name file, not from its number, so a top-level zone
        // called "psys" is dropped here.
        auto socket = socketAfter(readSysText(util::joinPath(zoneDir, "name")).value_or(""), "package-");
        auto uj = readSysNumber(util::joinPath(zoneDir, "energy_uj"));
        if (!socket || !uj || *uj < 0) continue;
        // A missing range becomes 0, which makes wattsSince give nothing when the counter has gone
        // back.
        auto range = readSysNumber(util::joinPath(zoneDir, "max_energy_range_uj")).value_or(0);
        out.push_back({*socket, "/hwmon/powercap/" + zone + "/power/0", (unsigned long long)*uj,
                       range > 0 ? (unsigned long long)range : 0});
    }
    return out;
}

std::vector<counter> amdEnergyCounters(const std::vector<hwmonDevice>& devices) {
    std::vector<counter> out;
    for (const auto& d : devices) {
        if (d.name != "amd_energy") continue;
        for (int n : channels(fileNames(d.dir), "energy", "_input")) {
            const std::string base = util::joinPath(d.dir, "energy" + std::to_string(n));
            // Labels that do not begin with "Esocket" are skipped, so that only whole sockets are
            // counted.
            auto socket = socketAfter(readSysText(base + "_label").value_or(""), "Esocket");
            auto uj = readSysNumber(base + "_input");
            if (!socket || !uj || *uj < 0) continue;
            out.push_back({*socket, std::string(hwmonIdPrefix) + d.key + "/power/" + std::to_string(n),
                           (unsigned long long)*uj, 0});
        }
    }
    return out;
}

// Watts since the previous reading of the counter, which then becomes this one.
std::optional<double> wattsSince(const std::string& key, const counter& c, util::SysTime now) {
    std::optional<sample> before;
    {
        // Lookup and replacement share one lock, so two callers cannot measure from the same
        // sample. The new sample is stored before the checks below, so a call that yields nothing
        // still moves the starting point.
        std::lock_guard lock(sampleMu);
        auto it = samples.find(key);
        if (it != samples.end()) before = it->second;
        samples[key] = {c.microjoules, now};
    }
    if (!before) return std::nullopt;
    const double seconds = std::chrono::duration<double>(now - before->at).count();
    if (seconds <= 0) return std::nullopt;
    unsigned long long grown = 0;
    // Growth from 5000000 to 35000000 over 2 seconds is 30 J, so 15 W. After a restart the rest of
    // the range is added: with range 100, before 90 and now 15, it grew by 100 - 90 + 15 = 25.
    if (c.microjoules >= before->microjoules) grown = c.microjoules - before->microjoules;
    else if (c.range > before->microjoules) grown = c.range - before->microjoules + c.microjoules;
    else return std::nullopt;
    return double(grown) * 1e-6 / seconds;
}

}  // namespace

std::vector<packagePower> packagePowers(const std::string& root, const std::vector<hwmonDevice>& devices,
                                        util::SysTime now) {
    std::vector<counter> counters = powercapCounters(root);
    // The fallback depends on finding counters, not watts, so a first powercap call without
    // results does not switch sources.
    if (counters.empty()) counters = amdEnergyCounters(devices);
    std::sort(counters.begin(), counters.end(), [](const counter& a, const counter& b) { return a.socket < b.socket; });
    std::vector<packagePower> out;
    for (const auto& c : counters) {
        // The root is part of the key, so equal sensor ids under different roots keep separate
        // samples.
        auto watts = wattsSince(root + "\n" + c.sid, c, now);
        if (!watts) continue;
        std::string name = c.socket == 0 ? "Package" : "Package #" + std::to_string(c.socket + 1);
        out.push_back({std::move(name), c.sid, *watts});
    }
    return out;
}

}  // namespace sensors
