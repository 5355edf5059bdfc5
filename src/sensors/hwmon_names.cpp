/*
 * Chooses the caption of a sensor from its driver, kind, channel and kernel label. sensorName
 * finds the driver's class through hwmonClassOf and asks that class's naming function, which looks
 * the label up in constant tables or takes a number out of it. An empty answer means the class has
 * no special name, and genericName then supplies the label itself or a numbered word. No state is
 * kept between calls.
 */
#include "sensors/hwmon_names.h"

#include <array>

#include "util/text.h"

namespace sensors {

namespace {

// One table row; the label must match exactly, including case.
struct rename {
    std::string_view label;
    std::string_view name;
};

// Kernel labels and the captions the same sensors carry in the sensor tree.
constexpr std::array cpuTemps{
    rename{"Tctl", "Core (Tctl/Tdie)"},
    rename{"Tdie", "Core (Tdie)"},
};
constexpr std::array gpuTemps{
    rename{"edge", "GPU Core"},
    rename{"junction", "GPU Hot Spot"},
    rename{"mem", "GPU Memory"},
};
constexpr std::array gpuVolts{rename{"vddgfx", "GPU Core"}, rename{"vddnb", "GPU SoC"}};
constexpr std::array gpuClocks{rename{"sclk", "GPU Core"}, rename{"mclk", "GPU Memory"}};
constexpr std::array gpuPowers{rename{"PPT", "GPU Package"}, rename{"slowPPT", "GPU Package (slow)"}};
constexpr std::array cpuPowers{rename{"SVI2_P_Core", "Core Power"}, rename{"SVI2_P_SoC", "SoC Power"}};
constexpr std::array cpuVolts{rename{"SVI2_Core", "Core (SVI2 TFN)"}, rename{"SVI2_SoC", "SoC (SVI2 TFN)"}};
// Board chips: the thermistor inputs by what they usually sit on. The chipset's own readings of
// the CPU are renamed so that they are not taken for the motherboard's temperature.
constexpr std::array boardTemps{
    rename{"SYSTIN", "Motherboard"},
    rename{"CPUTIN", "CPU"},
    rename{"PCH_CHIP_TEMP", "PCH"},
    rename{"PCH_CHIP_CPU_MAX_TEMP", "CPU Max (chip)"},
    rename{"PCH_CPU_TEMP", "CPU (chip)"},
    rename{"PCH_MCH_TEMP", "MCH"},
};
// Consulted for every driver in the disk class, as diskName does not choose its table by driver.
constexpr std::array nvmeTemps{rename{"Composite", "Composite Temperature"}};

// An empty result means the label is not listed, which works because no table holds an empty name.
// The returned view points into a string literal, so it stays valid after the call.
template <size_t N>
std::string_view lookup(const std::array<rename, N>& table, std::string_view label) {
    for (const auto& r : table)
        if (r.label == label) return r.name;
    return {};
}

// substr shortens the count to what is there, so a text shorter than the prefix simply compares
// unequal.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string numbered(std::string_view word, int n) { return std::string(word) + " #" + std::to_string(n); }

// "Sensor 2" (nvme), "Core 3" (coretemp), "AUXTIN1" (board chips): the number after the prefix.
int numberAfter(std::string_view label, std::string_view prefix) {
    // The answer -1 means no match, because 0 is a valid number: "Core 0" gives 0, while "Core "
    // alone gives -1.
    if (!startsWith(label, prefix) || label.size() == prefix.size()) return -1;
    int n = 0;
    for (char c : label.substr(prefix.size())) {
        // One other character rejects the whole label, so "Sensor 2b" is not taken for sensor 2.
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

// The last resort for every class: a kernel label is passed through unchanged, and only channels
// without one get a numbered word.
std::string genericName(channelKind kind, int channel, std::string_view label) {
    if (!label.empty()) return std::string(label);
    switch (kind) {
        case channelKind::temp: return numbered("Temperature", channel);
        case channelKind::fan:
        // A fan's speed and its duty share a name; the group they are shown under tells them
        // apart.
        case channelKind::pwm: return numbered("Fan", channel);
        case channelKind::in: return numbered("Voltage", channel + 1);  // in0 is the first
        case channelKind::curr: return numbered("Current", channel);
        case channelKind::power: return numbered("Power", channel);
        case channelKind::freq: return numbered("Clock", channel);
    }
    return {};
}

std::string cpuName(std::string_view driver, channelKind kind, std::string_view label) {
    std::string_view known;
    if (kind == channelKind::temp) {
        known = lookup(cpuTemps, label);
        // The number is kept as the kernel gives it: "Tccd1" becomes "CCD1 (Tdie)".
        if (int n = numberAfter(label, "Tccd"); n >= 0) return "CCD" + std::to_string(n) + " (Tdie)";
        if (label == "Package id 0") return "CPU Package";
        // Socket 0 was handled above without a number, so numbering starts at the second: "Package
        // id 1" becomes "CPU Package #2".
        if (int n = numberAfter(label, "Package id "); n > 0) return numbered("CPU Package", n + 1);
        // Kernel core numbers start at 0 and captions at 1, so "Core 3" becomes "CPU Core #4".
        if (int n = numberAfter(label, "Core "); n >= 0) return numbered("CPU Core", n + 1);
        // Older AMD processors report one temperature without a label.
        if (label.empty() && driver == "k10temp") return "Core";
    } else if (kind == channelKind::power) {
        known = lookup(cpuPowers, label);
    } else if (kind == channelKind::in) {
        known = lookup(cpuVolts, label);
    }
    return known.empty() ? std::string() : std::string(known);
}

std::string gpuName(channelKind kind, int channel, std::string_view label) {
    std::string_view known;
    switch (kind) {
        case channelKind::temp:
            known = lookup(gpuTemps, label);
            // Only an unlabelled first channel is taken for the core. An unlabelled channel 2
            // falls through to "Temperature #2", and an unlisted label is shown as it is.
            if (known.empty() && label.empty() && channel == 1) known = "GPU Core";
            break;
        case channelKind::in: known = lookup(gpuVolts, label); break;
        case channelKind::freq: known = lookup(gpuClocks, label); break;
        case channelKind::power:
            known = lookup(gpuPowers, label);
            if (known.empty() && label.empty() && channel == 1) known = "GPU Package";
            break;
        case channelKind::fan:
        case channelKind::pwm:
            // A labelled fan leaves `known` empty, so genericName shows its label.
            if (label.empty()) return channel == 1 ? "GPU Fan" : numbered("GPU Fan", channel);
            break;
        default: break;
    }
    return known.empty() ? std::string() : std::string(known);
}

std::string boardName(channelKind kind, int channel, std::string_view label) {
    if (kind == channelKind::temp) {
        if (auto known = lookup(boardTemps, label); !known.empty()) return std::string(known);
        // These labels count from 0: "AUXTIN0" becomes "Auxiliary #1". A bare "AUXTIN" has no
        // number and keeps its label.
        if (int n = numberAfter(label, "AUXTIN"); n >= 0) return numbered("Auxiliary", n + 1);
    }
    // Only an unlabelled in0 is called Vcore; an unlabelled in1 becomes "Voltage #2" in
    // genericName.
    if (kind == channelKind::in && channel == 0 && label.empty()) return "Vcore";
    return {};
}

std::string diskName(std::string_view driver, channelKind kind, int channel, std::string_view label) {
    if (kind != channelKind::temp) return {};
    if (auto known = lookup(nvmeTemps, label); !known.empty()) return std::string(known);
    // Unlike the processor cores, the number is not shifted: "Sensor 2" becomes "Temperature #2".
    if (int n = numberAfter(label, "Sensor "); n >= 0) return numbered("Temperature", n);
    if (label.empty() && channel == 1) return "Temperature";
    return {};
}

}  // namespace

// Both addDevice, which picks the item a device fills, and sensorName rely on this, so a driver
// added here changes its place in the tree and its captions together.
hwmonClass hwmonClassOf(std::string_view d) {
    if (d == "k10temp" || d == "coretemp" || d == "zenpower") return hwmonClass::cpu;
    if (d == "amdgpu" || d == "nouveau" || d == "radeon") return hwmonClass::gpu;
    // Board chips are matched by prefix to take in a family of drivers, such as "nct6798"; the
    // other classes need the exact name.
    if (startsWith(d, "nct6") || startsWith(d, "it8")) return hwmonClass::board;
    if (d == "drivetemp" || d == "nvme") return hwmonClass::disk;
    if (d == "spd5118" || d == "jc42") return hwmonClass::ram;
    return hwmonClass::other;
}

std::string sensorName(std::string_view driver, channelKind kind, int channel, std::string_view label) {
    std::string name;
    switch (hwmonClassOf(driver)) {
        case hwmonClass::cpu: name = cpuName(driver, kind, label); break;
        case hwmonClass::gpu: name = gpuName(kind, channel, label); break;
        case hwmonClass::board: name = boardName(kind, channel, label); break;
        case hwmonClass::disk: name = diskName(driver, kind, channel, label); break;
        case hwmonClass::ram:
            if (kind == channelKind::temp && label.empty() && channel == 1) name = "Temperature";
            break;
        case hwmonClass::other: break;
    }
    // For "coretemp" with label "Core 0" the class gives "CPU Core #1" and the channel plays no
    // part; for an unlisted label the class gives nothing and the label itself is used.
    return name.empty() ? genericName(kind, channel, label) : name;
}

std::string chipCaption(std::string_view driver) {
    std::string upper = util::toUpper(driver);
    if (startsWith(driver, "nct")) return "Nuvoton " + upper;
    if (startsWith(driver, "it8")) return "ITE " + upper;
    return upper;
}

}  // namespace sensors
