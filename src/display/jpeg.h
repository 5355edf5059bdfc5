#pragma once
// The frame size of a JPEG picture, read from its first start-of-frame header.
#include <string_view>

namespace display {

struct jpegInfo {
    int W = 0;
    int H = 0;
    bool progressive = false;
    bool found = false;  // a frame header was found
};

// Scans the marker segments of a picture that begins with the JPEG start marker.
jpegInfo jpegSize(std::string_view bytes);

}  // namespace display
