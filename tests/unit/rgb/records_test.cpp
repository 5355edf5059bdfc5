// Reading OpenRGB controller records: the real captures at their own versions and re-encoded
// at every version, the layouts of odd servers, and records that are cut short or garbled.
#include <gtest/gtest.h>

#include <random>

#include "rgb/openrgb.h"
#include "standin.h"

namespace {

using rgb::orgbLayout;
using rgb::parseOpenRGBDevice;

// A file that cannot be read is recorded as a failure and gives an empty string, so callers that
// index into the bytes must check for that first.
std::string fixture(const std::string& rel) {
    auto r = util::readFile(std::string(ZH_FIXTURES_DIR) + "/openrgb/" + rel);
    EXPECT_TRUE(r) << r.error();
    return r ? *r : std::string();
}
const char* const keyboardFile = "openrgb-net/08-Receive-RequestControllerData.bin";  // protocol 4
const char* const riingFile = "openrgb-rs/thermaltake-riing_v3_controller_data.bin";   // protocol 3

std::vector<std::string> modeNames(const rgb::orgbDevice& d) {
    std::vector<std::string> out;
    for (const auto& m : d.Modes) out.push_back(m.Name);
    return out;
}
// In the order of their indexes, so Static is Modes[1] and Wave is Modes[7].
const std::vector<std::string> riingModes = {"Direct", "Static", "Flow", "Spectrum", "Ripple", "Blink", "Pulse", "Wave"};

// ---- a small record builder for the cases no real server sends -----------------------------

struct modeRec {
    // Only what the cases vary; record() fills in the other mode fields with constants.
    std::string name;
    uint32_t flags = 0, colorsMax = 0;
};
modeRec mode(std::string name, uint32_t flags = 0, uint32_t colorsMax = 0) { return {std::move(name), flags, colorsMax}; }

std::string str16(const std::string& s) {
    std::string out;
    // The length counts the closing zero byte: "Zone" is written as 5 followed by five bytes.
    rgb::putU16(out, uint16_t(s.size() + 1));
    return out + s + '\0';
}

// One zone without matrix, `leds` LEDs, `colors` colours and `trailing` bytes after them.
std::string ledPart(int leds, int colors, size_t trailing) {
    std::string out;
    rgb::putU16(out, 1);
    out += str16("Zone");
    // Four zone fields left at zero, then a matrix size of zero. No segment list follows, although
    // most cases read these records at version 5, so the parser must manage without one.
    for (int i = 0; i < 4; ++i) rgb::putU32(out, 0);
    rgb::putU16(out, 0);
    rgb::putU16(out, uint16_t(leds));
    for (int i = 0; i < leds; ++i) {
        out += str16("LED " + std::to_string(i));
        rgb::putU32(out, uint32_t(i));
    }
    // The colour count is independent of the LED count, so that a case can make the two disagree.
    rgb::putU16(out, uint16_t(colors));
    for (int i = 0; i < colors; ++i) rgb::putU32(out, 0x00FF00);
    return out + std::string(trailing, '\0');
}

// What newer servers send after the colours: the LEDs' alternate names and the controller's
// flags.
std::string altNamesTail(const std::vector<std::string>& names, size_t extra = 0) {
    // For "Esc", "F1" and "F2" this is 2 + 6 + 5 + 5 + 4 = 22 bytes. That is far more than the 8
    // stray bytes tolerated after the colours, so such a tail passes only if it is recognised for
    // what it is.
    std::string out;
    rgb::putU16(out, uint16_t(names.size()));
    for (const auto& n : names) out += str16(n);
    rgb::putU32(out, 1);
    return out + std::string(extra, '\0');
}

// Writes the fields in the order the parser reads them, leaving out those the layout lacks. The
// size in front can be known only once the body is complete.
std::string record(orgbLayout l, const std::vector<modeRec>& modes, const std::string& leds) {
    std::string body;
    rgb::putU32(body, 6);
    body += str16("Test Controller");
    if (l.vendor) body += str16("Zentrova");
    for (const char* s : {"desc", "1.0", "SN1", "USB"}) body += str16(s);
    rgb::putU16(body, uint16_t(modes.size()));
    rgb::putU32(body, 0);
    for (const auto& m : modes) {
        body += str16(m.name);
        if (l.value) rgb::putU32(body, 7);
        for (uint32_t v : {m.flags, 0u, 100u}) rgb::putU32(body, v);
        // The comma joins both writes under the one condition. Brightness sits in two places, its
        // range here and its current value after the speed, so the layout flag makes each mode 12
        // bytes longer in total.
        if (l.brightness) rgb::putU32(body, 0), rgb::putU32(body, 100);
        rgb::putU32(body, 0);
        rgb::putU32(body, m.colorsMax);
        rgb::putU32(body, 50);
        if (l.brightness) rgb::putU32(body, 100);
        rgb::putU32(body, 0);
        rgb::putU32(body, 2);
        rgb::putU16(body, 0);
    }
    body += leds;
    std::string out;
    // The size includes its own four bytes, hence the 4 added to the body.
    rgb::putU32(out, uint32_t(body.size() + 4));
    return out + body;
}

const orgbLayout full{true, true, true};

// ---- real records --------------------------------------------------------------------------

TEST(OpenRGBRecords, RealCapturesReadAtTheirOwnVersion) {
    auto kb = parseOpenRGBDevice(fixture(keyboardFile), 4);
    ASSERT_TRUE(kb) << kb.error();
    EXPECT_EQ(kb->Name, "Full 104 key ");
    // The layout has a vendor field, but this controller leaves it empty; that is not the same as
    // a layout without one.
    EXPECT_EQ(kb->Vendor, "");
    EXPECT_EQ(kb->Type, 5);
    EXPECT_EQ(kb->Layout, full);
    ASSERT_EQ(kb->Modes.size(), 1u);
    EXPECT_EQ(kb->Modes[0].Name, "Direct");
    EXPECT_TRUE(kb->Modes[0].perLED());
    EXPECT_EQ(kb->NumLEDs, 152);  // three zones, two with matrix maps, segment lists present

    auto riing = parseOpenRGBDevice(fixture(riingFile), 3);
    ASSERT_TRUE(riing) << riing.error();
    EXPECT_EQ(riing->Name, "Thermaltake Riing");
    EXPECT_EQ(riing->Vendor, "Thermaltake");
    EXPECT_EQ(modeNames(*riing), riingModes);
    // Static takes exactly one colour, so minimum and maximum are equal.
    EXPECT_EQ(riing->Modes[1].ColorsMin, 1u);
    EXPECT_EQ(riing->Modes[1].ColorsMax, 1u);
    EXPECT_EQ(riing->Modes[1].Value, 25);
    EXPECT_EQ(riing->Modes[2].SpeedMin, 3u);
    EXPECT_EQ(riing->Modes[7].Index, 7);
    EXPECT_EQ(riing->NumLEDs, 0);  // its zones hold no LEDs: still listed
}

TEST(OpenRGBRecords, EveryVersionIsReadInItsOwnLayout) {
    SKIP_WITHOUT_STANDIN();
    for (int v = 0; v <= 5; ++v) {
        SCOPED_TRACE("protocol " + std::to_string(v));
        auto kb = parseOpenRGBDevice(zhtest::realRecord(0, v), uint32_t(v));
        ASSERT_TRUE(kb) << kb.error();
        EXPECT_EQ(kb->Layout, rgb::layoutFor(uint32_t(v)));
        EXPECT_EQ(kb->NumLEDs, 152);
        auto riing = parseOpenRGBDevice(zhtest::realRecord(1, v), uint32_t(v));
        ASSERT_TRUE(riing) << riing.error();
        EXPECT_EQ(riing->Layout, rgb::layoutFor(uint32_t(v)));
        EXPECT_EQ(modeNames(*riing), riingModes);
        EXPECT_EQ(riing->Vendor, v >= 1 ? "Thermaltake" : "");
        // Unlike vendor and brightness, the value is present in every version's layout, so it must
        // read the same throughout.
        EXPECT_EQ(riing->Modes[1].Value, 25);
    }
}

TEST(OpenRGBRecords, ARecordWithoutBrightnessAtVersionThreeIsReadInTheLayoutThatFits) {
    SKIP_WITHOUT_STANDIN();
    // The record is encoded at version 2 but read as 3. Expecting 12 bytes of brightness per mode
    // that are not there shifts all later fields, the mode list stops making sense, and a layout
    // without brightness is found to fit.
    auto d = parseOpenRGBDevice(zhtest::realRecord(1, 2), 3);
    ASSERT_TRUE(d) << d.error();
    EXPECT_EQ(d->Layout, (orgbLayout{true, true, false}));
    EXPECT_EQ(modeNames(*d), riingModes);
    EXPECT_EQ(rgb::layoutText(d->Layout), "{vendor:true value:true brightness:false}");
}

// ---- edge cases ----------------------------------------------------------------------------

TEST(OpenRGBRecords, SanityAndLEDCountCases) {
    // The sound baseline of three LEDs with three colours; a case using it should fail, if at all,
    // because of the modes or the cut.
    const std::string leds3 = ledPart(3, 3, 0);
    struct Case {
        const char* what;
        std::string payload;
        uint32_t version;
        std::string error;  // empty: parses
        // 0 with an empty error means that the LED part did not add up: the controller is still
        // listed with its modes, only without a usable LED count.
        int numLEDs;
    };
    // The cuts are placed by counting bytes. The controller's name fills bytes 8 to 25, so a cut
    // at 20 ends inside the header. Header and Static take 127 bytes in the full layout, so a cut
    // at 160 ends inside Breathing, the mode with index 1.
    const std::vector<Case> cases = {
        {"no modes fits no layout", record(full, {}, leds3), 5, "mode list looks wrong", 0},
        {"a name byte above 126", record(full, {mode("Caf\xc3\xa9")}, leds3), 5, "mode list looks wrong", 0},
        {"a name of 41 bytes", record(full, {mode(std::string(41, 'a'))}, leds3), 5, "mode list looks wrong", 0},
        {"4,097 colours allowed at most", record(full, {mode("Static", 0x40, 4097), mode("Breathing")}, leds3), 5, "mode list looks wrong", 0},
        {"colour count differs from LED count", record(full, {mode("Static")}, ledPart(3, 2, 0)), 5, "", 0},
        {"more than 8 bytes after the colours", record(full, {mode("Static")}, ledPart(3, 3, 9)), 5, "", 0},
        {"8 bytes after the colours", record(full, {mode("Static")}, ledPart(3, 3, 8)), 5, "", 3},
        {"alternate LED names and controller flags after the colours",
         record(full, {mode("Static")}, ledPart(3, 3, 0) + altNamesTail({"Esc", "F1", "F2"})), 5, "", 3},
        {"alternate LED names followed by stray bytes", record(full, {mode("Static")}, ledPart(3, 3, 0) + altNamesTail({"Esc", "F1", "F2"}, 9)), 5, "", 0},
        {"no LED part at all", record(full, {mode("Static")}, ""), 5, "", 0},
        {"cut in the header", record(full, {mode("Static")}, leds3).substr(0, 20), 5, "device data: unexpected EOF", 0},
        {"cut in the second mode", record(full, {mode("Static"), mode("Breathing")}, "").substr(0, 160), 5, "mode 1: unexpected EOF", 0},
        {"version 0 is read without vendor and brightness",
         record({false, true, false}, {mode("Static")}, leds3), 0, "", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto d = parseOpenRGBDevice(c.payload, c.version);
        if (!c.error.empty()) {
            ASSERT_FALSE(d);
            // Compared whole, so these parser errors carry no protocol number or bytes; the client
            // adds those when a listing fails.
            EXPECT_EQ(d.error(), c.error);
            continue;
        }
        ASSERT_TRUE(d) << d.error();
        EXPECT_EQ(d->NumLEDs, c.numLEDs);
        EXPECT_EQ(d->Modes.at(0).Name, "Static");
    }
}

// ---- robustness ----------------------------------------------------------------------------

// Whatever arrives, the parser neither crashes nor reads outside the record, and what it
// accepts is sane.
void expectSaneOrError(std::string_view payload, uint32_t version) {
    // Garbling may still leave a readable record, so both outcomes are allowed: a refusal must say
    // why, and an accepted record must pass the same plausibility check and keep its LED count
    // between 0 and 4096.
    auto d = parseOpenRGBDevice(payload, version);
    if (!d) {
        EXPECT_FALSE(d.error().empty());
        return;
    }
    EXPECT_TRUE(rgb::plausibleModes(*d));
    EXPECT_GE(d->NumLEDs, 0);
    EXPECT_LE(d->NumLEDs, 4096);
}

TEST(OpenRGBRecords, TruncatedAndGarbledRealRecordsNeverBreakTheParser) {
    std::vector<std::pair<std::string, uint32_t>> records = {{fixture(keyboardFile), 4}, {fixture(riingFile), 3}};
    if (zhtest::standinAvailable())
        for (int v : {0, 1, 5}) records.emplace_back(zhtest::realRecord(0, v), uint32_t(v)), records.emplace_back(zhtest::realRecord(1, v), uint32_t(v));
    // A fixed seed makes each run produce the same garbled records, so a failure can be repeated.
    std::mt19937 rng(20240422);
    for (const auto& [rec, version] : records) {
        ASSERT_FALSE(rec.empty());
        // Tries every shorter length, from the empty record to one missing only its last byte.
        for (size_t n = 0; n < rec.size(); ++n) expectSaneOrError(std::string_view(rec).substr(0, n), version);
        for (int round = 0; round < 400; ++round) {
            std::string g = rec;
            const int flips = 1 + int(rng() % 8);
            // The same position may be drawn twice, so fewer than the chosen 1 to 8 bytes can
            // differ. The right side of an assignment is evaluated first, so the new value is
            // drawn before its position.
            for (int i = 0; i < flips; ++i) g[rng() % g.size()] = char(rng() & 0xFF);
            // Reading the same bytes as the oldest and the newest version too sends them through
            // different layouts.
            for (uint32_t v : {version, 0u, 5u}) expectSaneOrError(g, v);
        }
        // Length fields claiming the most they can.
        for (size_t at = 4; at + 2 <= rec.size(); at += 37) {
            // Two bytes of 0xff make a length or count of 65535 wherever they land on one.
            // Starting at 4 leaves the record's own size intact, and the odd step of 37 alternates
            // between even and odd offsets: 4, 41, 78.
            std::string g = rec;
            g[at] = '\xff';
            g[at + 1] = '\xff';
            expectSaneOrError(g, version);
        }
    }
}

}  // namespace
