/*
 * Decodes OpenRGB device records into orgbDevice and builds the bodies of mode and LED updates.
 * Which fields a record has depends on an orgbLayout, so parseOpenRGBDevice tries the layout
 * implied by the version first, then the fallbacks, and takes the first whose modes look
 * plausible. A cursor walks the bytes and remembers a short read, so a run of fields can be read
 * before the flag is tested. The layout used stays in the device, and encodeModeUpdate needs a
 * matching one to write the same fields. sanitizeMode fits requested values to what a mode
 * declares.
 */
#include "rgb/openrgb.h"

#include <algorithm>
#include <array>

namespace rgb {

namespace {

// The largest colour list or LED count a sane record carries; also bounds how far a colour
// list is filled up, whatever minimum a garbled mode claims.
constexpr uint32_t maxColors = 4096;
constexpr size_t maxModes = 64;
constexpr size_t maxModeName = 40;
// Bytes that may remain after the colours before tryLEDSections looks for further sections.
constexpr size_t trailingAllowed = 8;

const char* const shortRead = "unexpected EOF";

// Reads little-endian fields from a record; the first read past the end sets `bad`, and every
// read after it gives zeros.
struct cursor {
    std::string_view b;
    size_t at = 0;
    bool bad = false;

    bool need(size_t n) {
        // `at` never passes the end, so the subtraction cannot wrap, whereas at + n could for a
        // huge n.
        if (bad || b.size() - at < n) {
            bad = true;
            return false;
        }
        return true;
    }
    uint16_t u16() {
        if (!need(2)) return 0;
        // The casts to uint8_t keep bytes above 0x7F from being sign-extended. Bytes 34 12 give
        // 0x1234.
        uint16_t v = uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
        at += 2;
        return v;
    }
    uint32_t u32() {
        if (!need(4)) return 0;
        uint32_t v = getU32(b, at);
        at += 4;
        return v;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    void skip(size_t n) {
        if (need(n)) at += n;
    }
    // The result points into the record and is valid only as long as its bytes are.
    std::string_view bytes(size_t n) {
        if (!need(n)) return {};
        auto s = b.substr(at, n);
        at += n;
        return s;
    }
    // A 16-bit length and that many bytes; trailing zero bytes dropped.
    std::string str() {
        std::string_view s = bytes(u16());
        while (!s.empty() && s.back() == '\0') s.remove_suffix(1);
        return std::string(s);
    }
    void skipStr() { skip(u16()); }
    std::string_view rest() const { return bad ? std::string_view() : b.substr(at); }
    size_t left() const { return bad ? 0 : b.size() - at; }
};

// One mode record in `layout`.
orgbMode readMode(cursor& c, orgbLayout layout) {
    // A short record gives a partly filled mode, so the caller must test c.bad before using it.
    orgbMode m;
    m.Name = c.str();
    if (layout.value) m.Value = c.i32();
    m.Flags = c.u32();
    m.SpeedMin = c.u32();
    m.SpeedMax = c.u32();
    if (layout.brightness) {
        m.BrightMin = c.u32();
        m.BrightMax = c.u32();
    }
    m.ColorsMin = c.u32();
    m.ColorsMax = c.u32();
    m.Speed = c.u32();
    if (layout.brightness) m.Brightness = c.u32();
    m.Direction = c.u32();
    m.ColorMode = c.u32();
    const uint16_t n = c.u16();
    // The whole list must fit before any colour is read; a count of 3 needs 12 bytes.
    if (c.need(size_t(n) * 4)) {
        m.Colors.reserve(n);
        for (uint16_t i = 0; i < n; ++i) m.Colors.push_back(c.u32());
    }
    return m;
}

// One walk over the zones, LEDs and colours, with or without per-zone segment lists and zone
// flags; the LED count, or 0 when this shape does not fit.
int tryLEDSections(std::string_view rest, bool segments, bool zoneFlags) {
    cursor c{rest};
    const uint16_t zones = c.u16();
    if (c.bad || zones > 256) return 0;
    for (uint16_t z = 0; z < zones; ++z) {
        c.skipStr();
        c.skip(16);
        // This value only tells whether a matrix follows; its size comes from the two counts after
        // it.
        if (c.u16() != 0) {
            // Multiplied in 64 bits: 65536 by 65536 would wrap to 0 in 32 bits and pass the limit.
            const uint64_t cells = uint64_t(c.u32()) * c.u32();
            if (c.bad || cells > 65536) return 0;
            c.skip(size_t(cells) * 4);
        }
        if (segments) {
            const uint16_t n = c.u16();
            if (c.bad || n > 256) return 0;
            for (uint16_t s = 0; s < n; ++s) {
                c.skipStr();
                c.skip(12);
            }
        }
        if (zoneFlags) c.skip(4);
        if (c.bad) return 0;
    }
    const uint16_t leds = c.u16();
    if (c.bad || leds < 1 || leds > maxColors) return 0;
    for (uint16_t i = 0; i < leds; ++i) {
        c.skipStr();
        c.skip(4);
    }
    const uint16_t colors = c.u16();
    // Two counts that agree are a strong sign that the assumed shape is the right one.
    if (c.bad || colors != leds) return 0;
    c.skip(size_t(colors) * 4);
    if (c.bad) return 0;
    if (c.left() <= trailingAllowed) return leds;
    // Newer servers follow the colours with the LEDs' alternate names and the controller's
    // flags; with names present that is more than a few bytes, and it must then fit exactly.
    const uint16_t altNames = c.u16();
    for (uint16_t i = 0; i < altNames && !c.bad; ++i) c.skipStr();
    c.skip(4);
    return !c.bad && c.left() == 0 ? leds : 0;
}

// The fallback layouts, in the order they are tried.
constexpr std::array<orgbLayout, 5> fallbackLayouts{{
    {true, false, true},
    {true, true, true},
    {true, true, false},
    {true, false, false},
    {false, true, false},
}};

// A wrong layout takes lengths and text from the wrong places, which tends to show up as an empty,
// overlong or unprintable name.
bool printableName(const std::string& s) {
    if (s.empty() || s.size() > maxModeName) return false;
    return std::all_of(s.begin(), s.end(), [](char ch) { return ch >= 32 && ch <= 126; });
}

// Takes the bounds in either order, since a mode may give its minimum as the larger number: 50
// lies within 100 and 10.
bool inRange(uint32_t v, uint32_t a, uint32_t b) {
    return v >= std::min(a, b) && v <= std::max(a, b);
}

}  // namespace

std::string layoutText(const orgbLayout& l) {
    auto b = [](bool v) { return v ? "true" : "false"; };
    return std::string("{vendor:") + b(l.vendor) + " value:" + b(l.value) + " brightness:" +
           b(l.brightness) + "}";
}

// Version 0 gives value only, 1 and 2 add the vendor, 3 and up add brightness as well.
orgbLayout layoutFor(uint32_t version) { return {version >= 1, true, version >= 3}; }

void putU16(std::string& out, uint16_t v) {
    out.push_back(char(v & 0xFF));
    out.push_back(char(v >> 8));
}

void putU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(char((v >> (8 * i)) & 0xFF));
}

// The caller must make sure that four bytes exist from `at`; cursor does so through need().
uint32_t getU32(std::string_view b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
           uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

util::Result<orgbDevice> parseOpenRGBLayout(std::string_view payload, orgbLayout layout) {
    cursor c{payload};
    orgbDevice d;
    d.Layout = layout;
    c.skip(4);  // record size
    d.Type = c.i32();
    d.Name = c.str();
    if (layout.vendor) d.Vendor = c.str();
    for (int i = 0; i < 4; ++i) c.skipStr();  // description, version, serial, location
    const uint16_t modes = c.u16();
    d.ActiveMode = c.i32();
    // One test covers all the reads above, because the flag stays set once a read falls short.
    if (c.bad) return util::fail(std::string("device data: ") + shortRead);
    // The count is still unverified, so it may reserve room for at most 65 modes; the loop still
    // reads as many as it states.
    d.Modes.reserve(std::min<size_t>(modes, maxModes + 1));
    for (uint16_t i = 0; i < modes; ++i) {
        orgbMode m = readMode(c, layout);
        if (c.bad) return util::fail("mode " + std::to_string(i) + ": " + shortRead);
        m.Index = i;
        d.Modes.push_back(std::move(m));
    }
    // Zero is not an error here: it means no known shape fitted the rest of the record.
    d.NumLEDs = findLEDCount(c.rest());
    return d;
}

bool plausibleModes(const orgbDevice& d) {
    if (d.Modes.empty() || d.Modes.size() > maxModes) return false;
    return std::all_of(d.Modes.begin(), d.Modes.end(), [](const orgbMode& m) {
        return printableName(m.Name) && m.ColorsMax <= maxColors && m.Colors.size() <= maxColors;
    });
}

util::Result<orgbDevice> parseOpenRGBDevice(std::string_view payload, uint32_t version) {
    const orgbLayout first = layoutFor(version);
    auto firstTry = parseOpenRGBLayout(payload, first);
    if (firstTry && plausibleModes(*firstTry)) return firstTry;
    for (const orgbLayout& l : fallbackLayouts) {
        if (l == first) continue;
        auto d = parseOpenRGBLayout(payload, l);
        if (d && plausibleModes(*d)) return d;
    }
    // Reports the failure of the layout the version called for, not that of the last fallback.
    if (!firstTry) return util::fail(firstTry.error());
    return util::fail("mode list looks wrong");
}

int findLEDCount(std::string_view rest) {
    // Tries the plain shape first, then zone flags, then segments, then both; the first non-zero
    // count wins.
    for (bool segments : {false, true})
        for (bool zoneFlags : {false, true})
            if (int n = tryLEDSections(rest, segments, zoneFlags)) return n;
    return 0;
}

fittedMode sanitizeMode(uint32_t speed, uint32_t brightness, std::vector<uint32_t> colors,
                        const orgbMode& m) {
    fittedMode f;
    // Out-of-range values are replaced, not clamped to the nearer end: speed falls back to
    // SpeedMin, brightness to BrightMax. With speeds 1 to 5, a request of 9 becomes 1.
    f.Speed = inRange(speed, m.SpeedMin, m.SpeedMax) ? speed : m.SpeedMin;
    f.Brightness = inRange(brightness, m.BrightMin, m.BrightMax) ? brightness : m.BrightMax;

    const bool specific = m.Flags & flagModeSpecific;
    const bool perLED = m.Flags & flagPerLED;
    const bool random = m.Flags & flagRandom;
    // A mode with its own colours that also offers per-LED or random colouring uses its own only
    // when colours were given.
    if (specific && (!colors.empty() || (!perLED && !random))) f.ColorMode = colorModeSpecific;
    else if (perLED) f.ColorMode = colorModePerLED;
    else if (random) f.ColorMode = colorModeRandom;
    else f.ColorMode = colorModeNone;

    // Cut to the maximum first, then filled to the minimum by repeating the last colour, or white
    // if there is none: one red with a minimum of 3 becomes three reds. Without the flag the
    // colours are dropped.
    if (specific) {
        if (colors.size() > m.ColorsMax) colors.resize(m.ColorsMax);
        const size_t want = std::min(m.ColorsMin, maxColors);
        while (colors.size() < want) colors.push_back(colors.empty() ? orgbWhite : colors.back());
        f.Colors = std::move(colors);
    }

    // Values pair up by axis: 0 and 1 for LR, 2 and 3 for UD, 4 and 5 for HV. A direction on an
    // unsupported axis becomes the first value of a supported one, so 3 with only LR becomes 0.
    const uint32_t d = m.Direction;
    const bool lr = m.Flags & flagDirLR, ud = m.Flags & flagDirUD, hv = m.Flags & flagDirHV;
    if (((d == 0 || d == 1) && lr) || ((d == 2 || d == 3) && ud) || ((d == 4 || d == 5) && hv))
        f.Direction = d;
    else if (lr) f.Direction = 0;
    else if (ud) f.Direction = 2;
    else if (hv) f.Direction = 4;
    else f.Direction = 0;
    return f;
}

// Writes the fields in the order readMode reads them. Speed, brightness and colours come from the
// arguments, but Direction and ColorMode from `m`, so fitted values for those two must be stored
// there first.
std::string encodeModeUpdate(const orgbMode& m, uint32_t speed, uint32_t brightness,
                             const std::vector<uint32_t>& colors, orgbLayout layout) {
    std::string body;
    putU32(body, static_cast<uint32_t>(m.Index));
    // The length includes the terminating zero: "Static" is sent as 7.
    putU16(body, static_cast<uint16_t>(m.Name.size() + 1));
    body += m.Name;
    body.push_back('\0');
    if (layout.value) putU32(body, static_cast<uint32_t>(m.Value));
    putU32(body, m.Flags);
    putU32(body, m.SpeedMin);
    putU32(body, m.SpeedMax);
    if (layout.brightness) {
        putU32(body, m.BrightMin);
        putU32(body, m.BrightMax);
    }
    putU32(body, m.ColorsMin);
    putU32(body, m.ColorsMax);
    putU32(body, speed);
    if (layout.brightness) putU32(body, brightness);
    putU32(body, m.Direction);
    putU32(body, m.ColorMode);
    putU16(body, static_cast<uint16_t>(colors.size()));
    for (uint32_t c : colors) putU32(body, c);
    std::string out;
    // The size counts its own four bytes, so a body of 50 is announced as 54.
    putU32(out, static_cast<uint32_t>(body.size() + 4));
    return out + body;
}

std::string encodeLEDUpdate(uint32_t color, int count) {
    std::string out;
    // Size field, count field and four bytes per LED: 10 LEDs give 46. The count is sent in 16
    // bits, so it must lie between 0 and 65535.
    putU32(out, static_cast<uint32_t>(4 + 2 + 4 * count));
    putU16(out, static_cast<uint16_t>(count));
    for (int i = 0; i < count; ++i) putU32(out, color);
    return out;
}

}  // namespace rgb
