// Fuzz target for the sensor document reader: any bytes must give readings or an error,
// never a crash; and on plain ASCII documents its verdict (valid JSON or not) must agree with
// a general JSON parser. The readings then go through the mapping and the tile lines, as a
// tick would take them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string_view>

#include "sensors/scan.h"
#include "sensors/sensors.h"
#include "tiles/tiles.h"

namespace {

// Inputs where the reader knowingly differs from a general parser are left out of the
// comparison: bytes outside ASCII (repaired, not refused), escapes (lone surrogates are
// repaired), numbers too large for a double (stepped over, not refused): exponents and long
// runs of digits, and NUL bytes (the general parser takes one for the end of the text).
bool comparable(std::string_view s) {
    size_t digits = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = s[i];
        if (c >= 0x80 || c == '\\' || c == 0) return false;
        if ((c == 'e' || c == 'E') && i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9') return false;
        digits = (c >= '0' && c <= '9') ? digits + 1 : 0;
        if (digits > 300) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view doc(reinterpret_cast<const char*>(data), size);
    auto readings = sensors::readTree(doc);
    if (readings) {
        auto m = sensors::mapReadings(*readings);
        tiles::Config cfg = tiles::defaultConfig();
        if (!readings->empty()) cfg.Slots[8].Sensor = readings->back().id;
        auto vals = tiles::evalSlots(*readings, cfg);
        for (size_t i = 0; i < tiles::slotCount; ++i) (void)tiles::slotLine(i, cfg, vals);
        (void)tiles::valueLine(cfg, vals);
        (void)tiles::legacyLine(m);
    }
    if (comparable(doc)) {
        sensors::nodeTree t;
        auto st = sensors::decodeTree(doc, t);
        // Nesting deeper than the reader's limit is refused before the rest is looked at, so
        // there is no verdict on its syntax to compare (the general parser has no such limit).
        if (st || st.error() != "exceeded max depth") {
            bool syntaxOk = st || st.error().starts_with("json: cannot unmarshal");
            if (syntaxOk != nlohmann::json::accept(doc)) std::abort();
        }
    }
    return 0;
}
