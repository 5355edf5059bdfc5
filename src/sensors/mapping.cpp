#include "sensors/mapping.h"

#include <mutex>
#include <span>

#include "sensors/value.h"

namespace sensors {
namespace {

enum keyIndex { kCPU, kGPU, kGPUHOT, kGPUMEM, kMB, kVRM, kMEM, kDRV, kPWR };

struct rule {
    std::string_view hw;
    std::string_view group;
    std::array<std::string_view, 5> words;  // the name has any of them; none: any name
    keyIndex key;
    int rank;
    std::string_view exactName = {};  // the name must be exactly this (same case)
};

// Tested top to bottom within a reading's class and group; the first that holds decides.
const rule rules[] = {
    {"cpu", "temperature", {"package"}, kCPU, 0},
    {"cpu", "temperature", {"tctl", "tdie", "cpu (tctl"}, kCPU, 1},
    {"cpu", "temperature", {"core max", "cpu max"}, kCPU, 2},
    {"cpu", "temperature", {"core"}, kCPU, 3},
    {"gpu", "temperature", {"hot spot", "hotspot"}, kGPUHOT, 0},
    {"gpu", "temperature", {"memory junction", "memory"}, kGPUMEM, 0},
    {"gpu", "temperature", {"gpu core", "gpu temperature", "core"}, kGPU, 0},
    {"gpu", "temperature", {"gpu"}, kGPU, 1},
    {"gpu", "power", {"package", "board", "total"}, kPWR, 0},
    {"gpu", "power", {"gpu", "power"}, kPWR, 1},
    {"ram", "temperature", {"dimm", "memory", "temperature"}, kMEM, 0},
    {"disk", "temperature", {"temperature", "composite", "drive"}, kDRV, 0},
    {"disk", "temperature", {}, kDRV, 1},
    {"board", "temperature", {"vrm", "mos", "vcore"}, kVRM, 0},
    {"board", "temperature", {"motherboard", "system", "chipset", "pch", "mainboard"}, kMB, 0},
    {"board", "temperature", {}, kMB, 5, "Temperature #1"},
};

// The first chip's "Temperature #1" stands for the board; a later chip's does not replace it.
constexpr int firstWinsRank = 5;

struct agg {
    double val = 0;
    int prio = 0;
    bool set = false;
};

const rule* ruleFor(const reading& r) {
    for (const rule& u : rules) {
        if (u.hw != r.hw || u.group != r.group) continue;
        if (!u.exactName.empty()) {
            if (r.name == u.exactName) return &u;
            continue;
        }
        size_t n = 0;
        while (n < u.words.size() && !u.words[n].empty()) ++n;
        if (n == 0 || contains(r.name, std::span<const std::string_view>(u.words.data(), n))) return &u;
    }
    return nullptr;
}

void offer(agg& a, double v, int rank) {
    bool take;
    if (rank == firstWinsRank) take = !a.set || a.prio > rank;
    else take = !a.set || rank < a.prio || (rank == a.prio && v > a.val);
    if (take) a = {v, rank, true};
}

bool isTemperature(const reading& r) { return r.group == "temperature"; }

bool outOfRange(double celsius) { return celsius <= 0 || celsius > 150; }

// A temperature whose name says it is a limit, whatever its value.
bool junkByName(const reading& r) {
    return isTemperature(r) && contains(r.name, {"distance to", "resolution", "limit", "warning", "critical",
                                                 "tjmax", "thermal sensor"});
}

// What the texts of a list decide: the readings a rule may map, and those an override may
// pin, in list order, each with whether its value must pass as a temperature. The values
// then decide, call after call, for as long as the list keeps its shape.
struct mappingPlan {
    struct candidate {
        uint32_t at;
        bool temperature;
        const rule* by = nullptr;  // for the rules
    };
    uint64_t shape = 0;
    uint64_t overridesLoad = 0;
    size_t size = 0;
    std::vector<candidate> ruled;
    std::vector<std::pair<std::string, std::vector<candidate>>> pinned;  // by override key

    bool fits(const std::vector<reading>& readings, uint64_t listShape) const {
        return shape == listShape && size == readings.size() && overridesLoad == overridesLoaded();
    }

    void make(const std::vector<reading>& readings, uint64_t listShape) {
        shape = listShape;
        overridesLoad = overridesLoaded();
        size = readings.size();
        ruled.clear();
        pinned.clear();
        for (size_t i = 0; i < readings.size(); ++i) {
            const reading& r = readings[i];
            if (junkByName(r)) continue;
            if (const rule* u = ruleFor(r)) ruled.push_back({uint32_t(i), isTemperature(r), u});
        }
        for (const auto& [key, suffix] : overrides()) {
            auto& list = pinned.emplace_back(key, std::vector<candidate>{}).second;
            for (size_t i = 0; i < readings.size(); ++i) {
                const reading& r = readings[i];
                if (!junkByName(r) && endsWithFold(r.path, suffix)) list.push_back({uint32_t(i), isTemperature(r)});
            }
        }
    }

    mapping apply(const std::vector<reading>& readings) const {
        const auto passes = [&](const candidate& c) {
            return !c.temperature || !outOfRange(readings[c.at].value);
        };
        std::array<agg, mappingKeys.size()> found{};
        for (const candidate& c : ruled)
            if (passes(c)) offer(found[c.by->key], readings[c.at].value, c.by->rank);
        mapping out;
        for (size_t k = 0; k < found.size(); ++k)
            if (found[k].set) out.emplace(mappingKeys[k], found[k].val);
        for (const auto& [key, list] : pinned) {
            for (const candidate& c : list) {
                if (!passes(c)) continue;
                out.insert_or_assign(key, readings[c.at].value);
                break;
            }
        }
        return out;
    }
};

}  // namespace

bool junk(const reading& r) { return (isTemperature(r) && outOfRange(r.value)) || junkByName(r); }

mapping mapReadings(const std::vector<reading>& readings) {
    mappingPlan plan;
    plan.make(readings, 0);
    return plan.apply(readings);
}

mapping mapReadings(const std::vector<reading>& readings, uint64_t shape) {
    if (shape == 0) return mapReadings(readings);
    static std::mutex mu;
    static mappingPlan plan;  // guarded by mu; the reader loop's lists share one shape for hours
    std::lock_guard lock(mu);
    if (!plan.fits(readings, shape)) plan.make(readings, shape);
    return plan.apply(readings);
}

}  // namespace sensors
