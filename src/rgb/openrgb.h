#pragma once
// The OpenRGB SDK records: controllers and modes as the server describes them, read under the
// layouts that servers of different ages use, and the mode and LED updates sent back.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace rgb {

// Which optional fields a controller record and its mode records carry.
struct orgbLayout {
    bool vendor = false;      // a vendor string after the controller name
    bool value = false;       // a 32-bit mode value after each mode name
    bool brightness = false;  // brightness minimum, maximum and current value in each mode
    bool operator==(const orgbLayout&) const = default;
    bool any() const { return vendor || value || brightness; }
};

// "{vendor:true value:true brightness:true}".
std::string layoutText(const orgbLayout& l);
// The layout a server of protocol `version` writes its records in.
orgbLayout layoutFor(uint32_t version);

// Mode flags this program uses.
inline constexpr uint32_t flagDirLR = 0x02;
inline constexpr uint32_t flagDirUD = 0x04;
inline constexpr uint32_t flagDirHV = 0x08;
inline constexpr uint32_t flagPerLED = 0x20;
inline constexpr uint32_t flagModeSpecific = 0x40;
inline constexpr uint32_t flagRandom = 0x80;

// Colour modes.
inline constexpr uint32_t colorModeNone = 0;
inline constexpr uint32_t colorModePerLED = 1;
inline constexpr uint32_t colorModeSpecific = 2;
inline constexpr uint32_t colorModeRandom = 3;

// White in the server's colour order (red in the lowest byte).
inline constexpr uint32_t orgbWhite = 0xFFFFFF;

struct orgbMode {
    int32_t Index = 0;  // position in the controller's mode list
    std::string Name;
    int32_t Value = 0;
    uint32_t Flags = 0;
    uint32_t SpeedMin = 0, SpeedMax = 0;
    uint32_t BrightMin = 0, BrightMax = 0;
    uint32_t ColorsMin = 0, ColorsMax = 0;
    uint32_t Speed = 0, Brightness = 0, Direction = 0, ColorMode = 0;
    std::vector<uint32_t> Colors;

    // The mode takes its colours from the LEDs, not from a colour list of its own.
    bool perLED() const { return ColorsMax == 0 && (Flags & flagPerLED) != 0; }
};

struct orgbDevice {
    uint32_t ID = 0;  // the controller's index on the server
    int32_t Type = 0;
    std::string Name;
    std::string Vendor;
    int32_t ActiveMode = 0;
    std::vector<orgbMode> Modes;
    orgbLayout Layout;  // the layout the record was read with
    int NumLEDs = 0;    // 0 when the LED part of the record cannot be read
};

// Reads a controller record sent at protocol `version`: the version's own layout first, then
// the other layouts servers are known to use; the first that reads and looks sane wins.
util::Result<orgbDevice> parseOpenRGBDevice(std::string_view payload, uint32_t version);
// Reads a controller record in one layout (no sanity check).
util::Result<orgbDevice> parseOpenRGBLayout(std::string_view payload, orgbLayout layout);
// The LED count from the zones, LEDs and colours part of a record; 0 when it cannot be read.
int findLEDCount(std::string_view rest);
// Whether a parsed mode list looks like one a server would send.
bool plausibleModes(const orgbDevice& d);

// What a mode update carries after fitting a request to the mode.
struct fittedMode {
    uint32_t Speed = 0;
    uint32_t Brightness = 0;
    uint32_t Direction = 0;
    uint32_t ColorMode = 0;
    std::vector<uint32_t> Colors;
};

// Fits a requested speed, brightness and colour list to what the mode accepts.
fittedMode sanitizeMode(uint32_t speed, uint32_t brightness, std::vector<uint32_t> colors,
                        const orgbMode& m);

// The payload of a mode update (packet 1101) in `layout`: the mode's own fields with the given
// speed, brightness and colours, and its Direction and ColorMode as they are.
std::string encodeModeUpdate(const orgbMode& m, uint32_t speed, uint32_t brightness,
                             const std::vector<uint32_t>& colors, orgbLayout layout);
// The payload of an LED update (packet 1050): `count` LEDs all of one colour.
std::string encodeLEDUpdate(uint32_t color, int count);

// Little-endian helpers shared by the client.
void putU16(std::string& out, uint16_t v);
void putU32(std::string& out, uint32_t v);
uint32_t getU32(std::string_view b, size_t at = 0);

}  // namespace rgb
