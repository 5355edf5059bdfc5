/*
 * Turns the text of the kernel's process files into processor load, memory use and a model name.
 * Load needs two samples: cpuLoad swaps the fresh counters into a table kept per root and compares
 * both sets line by line, so callers sharing a root shorten each other's interval. Memory and
 * model are read anew on each call and keep no state.
 */
#include "sensors/hwmon_proc.h"

#include <map>
#include <mutex>
#include <sstream>

#include "sensors/hwmon_files.h"
#include "util/fs.h"
#include "util/text.h"

namespace sensors {

namespace {

// Time counters of one "cpu" line: how long it was idle and how long in all.
struct cpuTimes {
    unsigned long long idle = 0;
    unsigned long long total = 0;
};

// The previous sample per root, so that each call measures the time since the one before.
std::mutex sampleMu;
std::map<std::string, std::vector<cpuTimes>> samples;  // guarded by sampleMu

std::vector<cpuTimes> readCpuTimes(const std::string& root) {
    std::vector<cpuTimes> out;
    auto text = util::readFile(underRoot(root, "proc/stat"));
    if (!text) return out;
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
        if (!util::startsWith(line, "cpu")) continue;
        std::istringstream fields(line);
        std::string label;
        fields >> label;
        // user nice system idle iowait irq softirq steal; guest time is already in user.
        unsigned long long v[8] = {};
        // A line with fewer fields leaves the rest at zero.
        for (auto& x : v) fields >> x;
        cpuTimes t;
        t.idle = v[3] + v[4];
        for (auto x : v) t.total += x;
        out.push_back(t);
    }
    return out;
}

double busyPct(const cpuTimes& now, const cpuTimes& before) {
    // Also keeps the division below from a zero interval.
    if (now.total <= before.total) return 0;
    double total = double(now.total - before.total);
    // With total going from 1000 to 1200 and idle from 800 to 950, the load is 100 * (1 - 150 /
    // 200) = 25.
    double idle = now.idle >= before.idle ? double(now.idle - before.idle) : 0;
    double pct = 100.0 * (1.0 - idle / total);
    return pct < 0 ? 0 : pct;
}

// A "key: number kB" line's number.
std::optional<double> meminfoValue(const std::string& text, std::string_view key) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // The colon must follow at once, so a longer key that starts with this one is passed over.
        if (!util::startsWith(line, key) || line.size() <= key.size() || line[key.size()] != ':') continue;
        std::istringstream fields(line.substr(key.size() + 1));
        double v = 0;
        if (fields >> v) return v;
    }
    return std::nullopt;
}

}  // namespace

std::vector<double> cpuLoad(const std::string& root) {
    std::vector<cpuTimes> now = readCpuTimes(root);
    std::vector<cpuTimes> before;
    {
        std::lock_guard lock(sampleMu);
        // Only the swap is locked, not the file read. A failed read stores an empty list, so the
        // next call measures from boot again.
        before = std::exchange(samples[root], now);
    }
    std::vector<double> out;
    // Lines are paired by position; one without an earlier partner is measured from zero.
    for (size_t i = 0; i < now.size(); ++i)
        out.push_back(busyPct(now[i], i < before.size() ? before[i] : cpuTimes{}));
    return out;
}

std::optional<memoryUse> readMemory(const std::string& root) {
    auto text = util::readFile(underRoot(root, "proc/meminfo"));
    if (!text) return std::nullopt;
    auto total = meminfoValue(*text, "MemTotal");
    auto avail = meminfoValue(*text, "MemAvailable");
    if (!total || !avail || *total <= 0) return std::nullopt;
    constexpr double kibPerGiB = 1024.0 * 1024.0;
    memoryUse m;
    m.availableGiB = *avail / kibPerGiB;
    // 16777216 kB in total with 4194304 available gives 12 GiB used and a load of 75.
    m.usedGiB = (*total - *avail) / kibPerGiB;
    m.loadPct = 100.0 * (*total - *avail) / *total;
    return m;
}

std::string cpuModel(const std::string& root) {
    auto text = util::readFile(underRoot(root, "proc/cpuinfo"));
    if (!text) return {};
    std::istringstream in(*text);
    std::string line;
    while (std::getline(in, line)) {
        if (!util::startsWith(line, "model name")) continue;
        size_t colon = line.find(':');
        if (colon != std::string::npos) return util::trim(line.substr(colon + 1));
    }
    return {};
}

}  // namespace sensors
