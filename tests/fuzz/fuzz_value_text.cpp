// Fuzz target for a sensor's value text ("45,3 °C", "1008 RPM"): any bytes give a number and a
// unit or nothing, and the unit keeps its promised form (printable ASCII in upper case, at most
// seven characters).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sensors/value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto v = sensors::parseValue(text);
    if (v.unit.size() > 7) std::abort();
    for (char c : v.unit)
        if (c < 0x20 || c > 0x7e || (c >= 'a' && c <= 'z')) std::abort();
    (void)sensors::containsFold(text, "temperature");
    (void)sensors::endsWithFold(text, "rpm");
    return 0;
}
