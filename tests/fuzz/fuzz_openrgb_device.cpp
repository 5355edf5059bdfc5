// Fuzz target for OpenRGB controller records: whatever a server sends must give a controller
// or an error at every protocol version, never a crash or a runaway allocation.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rgb/openrgb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view payload(reinterpret_cast<const char*>(data), size);
    for (uint32_t version = 0; version <= 5; ++version) (void)rgb::parseOpenRGBDevice(payload, version);
    return 0;
}
