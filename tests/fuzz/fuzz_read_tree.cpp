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
// repaired), and numbers too large for a double (stepped over, not refused): exponents and
// long runs of digits.
bool comparable(std::string_view s) {
    size_t digits = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = s[i];
        if (c >= 0x80 || c == '\\') return false;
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
    {
        // A tree that read the previous input reads this one as a fresh tree does (the
        // previous input often differs from this one only inside strings).
        static sensors::nodeTree last;
        sensors::nodeTree fresh;
        auto a = sensors::decodeTree(doc, last);
        auto b = sensors::decodeTree(doc, fresh);
        if (a.has_value() != b.has_value() || (!a && a.error() != b.error())) std::abort();
        if (a && (last.nodes.size() != fresh.nodes.size() || last.arena != fresh.arena)) std::abort();
    }
    if (comparable(doc)) {
        sensors::nodeTree t;
        auto st = sensors::decodeTree(doc, t);
        bool syntaxOk = st || st.error().starts_with("json: cannot unmarshal") || st.error() == "exceeded max depth";
        if (syntaxOk != nlohmann::json::accept(doc)) std::abort();
    }
    return 0;
}
