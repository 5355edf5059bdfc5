#include "sensors/mapping.h"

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

}  // namespace

bool junk(const reading& r) {
    if (r.group != "temperature") return false;
    if (r.value <= 0 || r.value > 150) return true;
    return contains(r.name, {"distance to", "resolution", "limit", "warning", "critical", "tjmax",
                             "thermal sensor"});
}

mapping mapReadings(const std::vector<reading>& readings) {
    std::array<agg, mappingKeys.size()> found{};
    for (const reading& r : readings) {
        if (junk(r)) continue;
        if (const rule* u = ruleFor(r)) offer(found[u->key], r.value, u->rank);
    }
    mapping out;
    for (size_t k = 0; k < found.size(); ++k)
        if (found[k].set) out.emplace(mappingKeys[k], found[k].val);
    for (const auto& [key, suffix] : overrides()) {
        for (const reading& r : readings) {
            if (!junk(r) && endsWithFold(r.path, suffix)) {
                out.insert_or_assign(key, r.value);
                break;
            }
        }
    }
    return out;
}

}  // namespace sensors
