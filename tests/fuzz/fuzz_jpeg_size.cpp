// Fuzz target for the frame size reader of the picture route: any bytes posted as a picture.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "display/jpeg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    (void)display::jpegSize(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
