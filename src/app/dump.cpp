#include "app/dump.h"

#include <cmath>

#include "platform/console.h"
#include "sensors/sensors.h"
#include "util/format.h"
#include "util/fs.h"

namespace app {
namespace {

// A value in eight places with two decimals; infinities and NaN are written as words
// ("+Inf", "NaN"), padded the same way.
std::string value8(double v) {
    if (std::isnan(v)) return util::pad("NaN", -8);
    if (std::isinf(v)) return util::pad(v > 0 ? "+Inf" : "-Inf", -8);
    return util::sprintf("%8.2f", v);
}

std::string value1(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
    return util::sprintf("%.1f", v);
}

}  // namespace

int runDump(const std::string& file, const std::string& url) {
    auto doc = file.empty() ? sensors::fetch(url) : util::readFile(file);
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
    for (const sensors::reading& r : *readings) {
        out += "[" + util::pad(r.hw, 5) + "] " + util::pad(r.group, 11) + " " + util::pad(r.name, 28) +
               " " + value8(r.value) + " " + util::pad(r.unit, 5) + " " + r.id + "\n";
    }
    out += "\nAutomatic mapping:\n";
    for (const auto& [key, value] : sensors::mapReadings(*readings))
        out += "  " + util::pad(key, 7) + " " + value1(value) + "\n";
    platform::writeStdout(out);
    return 0;
}

}  // namespace app
