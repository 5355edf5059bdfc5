// Fuzz target for what a display sends over its serial line: any bytes must be framed into
// lines and taken into the display's state without a crash or unbounded growth.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "display/protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    size_t at = 0;
    display::Channel ch;
    // The bytes arrive in small reads, as from a serial port.
    ch.read = [&](char* buf, size_t cap, util::Millis) -> util::Result<size_t> {
        size_t n = std::min<size_t>({cap, bytes.size() - at, 61});
        std::memcpy(buf, bytes.data() + at, n);
        at += n;
        return n;
    };
    ch.write = [](std::string_view) -> util::Status { return {}; };
    display::vxDev dev;
    const display::LogFn log = [](std::string_view) {};
    while (at < bytes.size()) {
        for (const auto& line : display::read(dev, ch, util::Millis(0))) display::dispatch(dev, line, log);
        if (dev.pending.size() > 8192) std::abort();
    }
    return 0;
}
