#include "app/dump.h"

#include <charconv>
#include <cmath>

#include "platform/console.h"
#include "sensors/sensors.h"
#include "util/format.h"

namespace app {
namespace {

// A number with fixed decimals, written the same on every platform; infinities and NaN are
// written as words ("+Inf", "NaN").
std::string fixed(double v, int decimals) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
    char buf[512];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    return std::string(buf, end);
}

}  // namespace

int runDump(const sensors::Source& source) {
    auto doc = sensors::fetch(source);
    if (!doc) {
        platform::writeStdout("cannot read sensors: " + doc.error() + "\n");
        return 1;
    }
    auto readings = sensors::readTree(*doc);
    if (!readings) {
        platform::writeStdout("bad JSON: " + readings.error() + "\n");
        return 1;
    }
    std::string out;
    // "[%-5s] %-11s %-28s %8.2f %-5s %s", widths counted in characters.
    for (const sensors::reading& r : *readings) {
        out += '[';
        out += util::pad(r.hw, 5);
        out += "] ";
        out += util::pad(r.group, 11);
        out += ' ';
        out += util::pad(r.name, 28);
        out += ' ';
        out += util::pad(fixed(r.value, 2), -8);
        out += ' ';
        out += util::pad(r.unit, 5);
        out += ' ';
        out += r.id;
        out += '\n';
    }
    out += "\nAutomatic mapping:\n";
    // "  %-7s %.1f"
    for (const auto& [key, value] : sensors::mapReadings(*readings)) {
        out += "  ";
        out += util::pad(key, 7);
        out += ' ';
        out += fixed(value, 1);
        out += '\n';
    }
    platform::writeStdout(out);
    return 0;
}

}  // namespace app
