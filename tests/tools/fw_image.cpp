// Writes firmware images from the test image builder (fw_image.h) for the integration tests:
//
//   fw_image display <out> [board=WS7B] [ver=1.2.3] [size=N] [damage]
//   fw_image ctrl <out> [stack=N] [reset=N] [size=N] [embed=TEXT] [display]
//
// Numbers may be decimal or 0x-hexadecimal. "damage" breaks the application's checksum;
// "display" gives a controller image the display firmware's first byte.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fw_image.h"
#include "util/fs.h"

namespace {

unsigned long number(const std::string& s) { return std::strtoul(s.c_str(), nullptr, 0); }

int usage() {
    std::fprintf(stderr, "usage: fw_image display|ctrl <out> [key=value|switch]...\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string kind = argv[1], out = argv[2];
    fwimage::DisplayFirmware display;
    fwimage::ControllerFirmware ctrl;
    for (int i = 3; i < argc; ++i) {
        std::string a = argv[i];
        size_t eq = a.find('=');
        std::string key = a.substr(0, eq), value = eq == std::string::npos ? "" : a.substr(eq + 1);
        if (kind == "display") {
            if (key == "board") display.board = value;
            else if (key == "ver") display.version = value;
            else if (key == "size") display.size = number(value);
            else if (key == "damage") {
                display.application = {.segments = {fwimage::filler(256)}, .wrongChecksum = true};
                display.markerInApp = false;
                display.markerAt = 0x11000;
            }
            else return usage();
        } else if (kind == "ctrl") {
            if (key == "stack") ctrl.stack = uint32_t(number(value));
            else if (key == "reset") ctrl.reset = uint32_t(number(value));
            else if (key == "size") ctrl.size = number(value);
            else if (key == "embed") ctrl.embedded = value;
            else if (key == "display") ctrl.displayMagic = true;
            else return usage();
        } else {
            return usage();
        }
    }
    const std::string bytes = kind == "display" ? display.build() : ctrl.build();
    if (auto st = util::writeFile(out, bytes); !st) {
        std::fprintf(stderr, "%s\n", st.error().c_str());
        return 1;
    }
    return 0;
}
