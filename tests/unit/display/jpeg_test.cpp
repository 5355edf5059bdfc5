// Reading a JPEG's frame size the way the picture route checks it.
#include "display/jpeg.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string bytes(std::initializer_list<int> b) {
    std::string out;
    for (int v : b) out += static_cast<char>(v);
    return out;
}

// A frame header: marker, length 17, precision, height, width, three components.
std::string frame(int marker, int w, int h) {
    return bytes({255, marker, 0, 17, 8, h >> 8, h & 255, w >> 8, w & 255, 3, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0});
}

const std::string soi = bytes({255, 216});
const std::string app0 = bytes({255, 224, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
// A Huffman table segment: its marker lies in the frame range but is no frame.
const std::string dht = bytes({255, 196, 0, 5, 0, 1, 2});
const std::string tail = bytes({255, 217, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});

TEST(JpegSize, FindsTheFirstFrameHeader) {
    struct Case {
        const char* name;
        std::string data;
        display::jpegInfo want;
    };
    const Case cases[] = {
        {"baseline", soi + app0 + frame(192, 1024, 600) + tail, {1024, 600, false, true}},
        {"extended", soi + frame(193, 480, 320) + tail, {480, 320, false, true}},
        {"progressive", soi + app0 + dht + frame(194, 1024, 600) + tail, {1024, 600, true, true}},
        {"after tables and fill bytes", soi + bytes({255, 255}) + dht + bytes({255, 204, 0, 4, 0, 0}) +
                                            bytes({255, 200, 0, 4, 0, 0}) + frame(192, 800, 480) + tail,
         {800, 480, false, true}},
        {"restart markers stand alone", soi + bytes({255, 208, 255, 1}) + frame(192, 8, 16) + tail, {8, 16, false, true}},
        {"stray bytes are skipped", soi + bytes({1, 2, 3}) + frame(192, 1024, 600) + tail, {1024, 600, false, true}},
        {"only the first frame counts", soi + frame(194, 10, 20) + frame(192, 1024, 600) + tail, {10, 20, true, true}},
        {"no frame", soi + app0 + dht + tail, {}},
        {"not a JPEG", bytes({137, 'P', 'N', 'G'}) + frame(192, 1024, 600) + tail, {}},
        {"empty", "", {}},
        // A frame header in the last nine bytes is out of reach.
        {"frame too near the end", soi + bytes({255, 192, 0, 17, 8, 2, 88, 4}), {}},
        // A segment length that jumps past the end ends the scan.
        {"segment past the end", soi + bytes({255, 225, 255, 255}) + frame(192, 1024, 600), {}},
    };
    for (const auto& c : cases) {
        auto got = display::jpegSize(c.data);
        SCOPED_TRACE(c.name);
        EXPECT_EQ(got.W, c.want.W);
        EXPECT_EQ(got.H, c.want.H);
        EXPECT_EQ(got.progressive, c.want.progressive);
        EXPECT_EQ(got.found, c.want.found);
    }
}

}  // namespace
