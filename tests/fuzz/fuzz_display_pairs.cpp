// Fuzz target for the key/value pairs of a display's replies ("ver=1.0.20,board=WS7B"): any
// bytes give a table whose keys and values are pieces of the input, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "display/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view pairs(reinterpret_cast<const char*>(data), size);
    size_t total = 0;
    for (const auto& [k, v] : display::vxKV(pairs)) {
        if (k.find(',') != std::string::npos || v.find(',') != std::string::npos) std::abort();
        total += k.size() + v.size();
    }
    if (total > size) std::abort();
    return 0;
}
