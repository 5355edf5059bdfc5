// Fuzz target for zip archives: listing and reading every entry of whatever arrives must give
// entries or an error, never a read past the buffer, a crash or an allocation past the limit.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/zip.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view archive(reinterpret_cast<const char*>(data), size);
    auto entries = util::zip::list(archive, {.maxBytes = 1 << 20, .maxEntries = 100});
    if (!entries) return 0;
    for (const auto& e : *entries) {
        (void)util::zip::safeName(e.name);
        (void)util::zip::read(archive, e, 1 << 20);
    }
    return 0;
}
