#include "display/jpeg.h"

#include <cstdint>

namespace display {

namespace {

// The scan needs this much from a marker on to read a frame header or a segment length.
constexpr size_t markerRoom = 10;

int be16(std::string_view b, size_t at) {
    return static_cast<uint8_t>(b[at]) << 8 | static_cast<uint8_t>(b[at + 1]);
}

// Markers that stand alone (no length follows): start of image, TEM, restarts, fill bytes.
bool standsAlone(uint8_t m) { return m == 216 || m == 1 || (m >= 208 && m <= 215) || m == 255; }

// Start-of-frame markers; 196 (Huffman tables), 200 (reserved) and 204 (arithmetic
// conditioning) share the range without being frames.
bool isFrame(uint8_t m) { return m >= 192 && m <= 207 && m != 196 && m != 200 && m != 204; }

}  // namespace

jpegInfo jpegSize(std::string_view b) {
    jpegInfo info;
    if (b.size() < 2 || static_cast<uint8_t>(b[0]) != 255 || static_cast<uint8_t>(b[1]) != 216) return info;
    size_t i = 2;
    while (i + markerRoom <= b.size()) {
        if (static_cast<uint8_t>(b[i]) != 255) {
            ++i;
            continue;
        }
        const auto m = static_cast<uint8_t>(b[i + 1]);
        if (standsAlone(m)) {
            ++i;
        } else if (isFrame(m)) {
            info.H = be16(b, i + 5);
            info.W = be16(b, i + 7);
            info.progressive = m == 194;
            info.found = true;
            return info;
        } else {
            i += 2 + static_cast<size_t>(be16(b, i + 2));
        }
    }
    return info;
}

}  // namespace display
