// The rules that turn a lighting request into what is sent: fitting speed, brightness,
// direction and colours to a mode, colour texts, percent scaling, and the display effects
// the sync mirrors.
#include <gtest/gtest.h>

#include "rgb/openrgb.h"
#include "rgb/profiles.h"
#include "rgb/sync.h"
#include "util/format.h"

namespace {

using rgb::orgbMode;
using Colors = std::vector<uint32_t>;

// Builds a mode from just the fields sanitizeMode is tested on. Bounds are stored as given, so a
// minimum above its maximum gets through on purpose: some controllers describe their ranges that
// way round.
orgbMode modeWith(uint32_t flags, uint32_t sMin, uint32_t sMax, uint32_t bMin, uint32_t bMax,
                  uint32_t cMin = 0, uint32_t cMax = 0, uint32_t direction = 0) {
    orgbMode m;
    m.Name = "Test";
    m.Flags = flags;
    m.SpeedMin = sMin, m.SpeedMax = sMax;
    m.BrightMin = bMin, m.BrightMax = bMax;
    m.ColorsMin = cMin, m.ColorsMax = cMax;
    m.Direction = direction;
    return m;
}

// Red sits in the lowest byte, so these read as blue, green, red from left to right.
constexpr uint32_t red = 0x0000FF, blue = 0xFF0000, white = 0xFFFFFF;

TEST(SanitizeMode, SpeedBrightnessColoursAndDirection) {
    struct Case {
        const char* what;
        orgbMode mode;
        // The request is in the mode's own units, not percent: 50 in a range of 0-100 must come
        // back as 50.
        uint32_t speed, brightness;
        Colors given;
        // Colour modes as the cases use them: 0 none, 1 per-LED, 2 the mode's own colours, 3
        // random.
        uint32_t wantSpeed, wantBright, wantDir, wantColorMode;
        Colors wantColors;
    };
    // Flag bits the cases combine: 0x02 left/right, 0x04 up/down, 0x08 horizontal/vertical, 0x20
    // per-LED colours, 0x40 mode colours, 0x80 random. So 0x0A with direction 3 has no up/down to
    // justify it and falls back to 0. Out-of-range values go to a named bound, not the nearest
    // one: speed 5 in 30-10 becomes 30, the first bound, while brightness 5 in 200-100 becomes
    // 100, the second.
    const std::vector<Case> cases = {
        {"speed outside 0-100 gets the minimum; brightness the maximum", modeWith(0, 0, 100, 0, 100), 300, 300, {}, 0, 100, 0, 0, {}},
        {"a range given high to low still holds its middle", modeWith(0, 100, 0, 100, 0), 50, 50, {}, 50, 50, 0, 0, {}},
        {"below a reversed range: the first bound", modeWith(0, 30, 10, 200, 100), 5, 5, {}, 30, 100, 0, 0, {}},
        {"two colours wanted, one red given", modeWith(0x40, 0, 0, 0, 0, 2, 2), 0, 0, {red}, 0, 0, 0, 2, {red, red}},
        {"two colours wanted, none given", modeWith(0x40, 0, 0, 0, 0, 2, 2), 0, 0, {}, 0, 0, 0, 2, {white, white}},
        {"too many colours are cut", modeWith(0x40, 0, 0, 0, 0, 1, 2), 0, 0, {red, blue, white}, 0, 0, 0, 2, {red, blue}},
        {"per-LED and mode colours, none given: per-LED", modeWith(0x60, 0, 0, 0, 0, 1, 1), 0, 0, {}, 0, 0, 0, 1, {white}},
        {"per-LED and mode colours, one given: mode colours", modeWith(0x60, 0, 0, 0, 0, 1, 1), 0, 0, {blue}, 0, 0, 0, 2, {blue}},
        {"random and mode colours, none given: random", modeWith(0xC0, 0, 0, 0, 0, 0, 1), 0, 0, {}, 0, 0, 0, 3, {}},
        {"colours for a mode without its own are dropped", modeWith(0x20, 0, 0, 0, 0), 0, 0, {red}, 0, 0, 0, 1, {}},
        {"no colour flags: colour mode none", modeWith(0, 0, 0, 0, 0), 0, 0, {red}, 0, 0, 0, 0, {}},
        {"up/down only, direction 0 becomes 2", modeWith(0x04, 0, 0, 0, 0), 0, 0, {}, 0, 0, 2, 0, {}},
        {"left/right keeps 1", modeWith(0x02, 0, 0, 0, 0, 0, 0, 1), 0, 0, {}, 0, 0, 1, 0, {}},
        {"horizontal/vertical keeps 5", modeWith(0x08, 0, 0, 0, 0, 0, 0, 5), 0, 0, {}, 0, 0, 5, 0, {}},
        {"direction 3 without up/down falls to left/right 0", modeWith(0x0A, 0, 0, 0, 0, 0, 0, 3), 0, 0, {}, 0, 0, 0, 0, {}},
        {"no direction flags: a stray direction becomes 0", modeWith(0x20, 0, 0, 0, 0, 0, 0, 0xFFFFFFFF), 0, 0, {}, 0, 0, 0, 1, {}},
        {"a garbled colour minimum fills no further than 4,096", modeWith(0x40, 0, 0, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF), 0, 0, {}, 0, 0, 0, 2, Colors(4096, white)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The direction is not an argument: the one already stored in the mode is what gets
        // checked against its flags.
        auto f = rgb::sanitizeMode(c.speed, c.brightness, c.given, c.mode);
        EXPECT_EQ(f.Speed, c.wantSpeed);
        EXPECT_EQ(f.Brightness, c.wantBright);
        EXPECT_EQ(f.Direction, c.wantDir);
        EXPECT_EQ(f.ColorMode, c.wantColorMode);
        // Compares count and order too, which is what pins the cutting of surplus colours, the
        // repeating of a single one and the limit on filling.
        EXPECT_EQ(f.Colors, c.wantColors);
    }
}

TEST(LightingRequest, ColourTexts) {
    for (const char* ok : {"#00FF80", "00ff80", "  #00ff80\t", "#00fF80"}) {
        auto c = rgb::parseHexColor(ok);
        // Must be an ASSERT, since the next line dereferences the result.
        ASSERT_TRUE(c) << ok;
        EXPECT_EQ(*c, 0x80FF00u) << ok;  // red 0, green 255, blue 128; red in the lowest byte
    }
    EXPECT_EQ(*rgb::parseHexColor("#ff0000"), 0x0000FFu);
    // Only one leading # is taken off, and exactly six hex digits must remain; neither the
    // three-digit short form nor a 0x prefix is accepted.
    for (const char* bad : {"#0f8", "#00ff8g", "", "#", "##00ff80", "#00ff80ff", "0x00ff80"}) {
        auto c = rgb::parseHexColor(bad);
        ASSERT_FALSE(c) << bad;
        EXPECT_EQ(c.error(), "colour " + util::quote(bad) + " is not #rrggbb");
    }
    // The loop builds its expected text with util::quote, so a change there would go unnoticed;
    // this line spells the message out.
    EXPECT_EQ(rgb::parseHexColor("#00ff8g").error(), R"(colour "#00ff8g" is not #rrggbb)");
}

// The result is lo + (hi - lo) * pct / 100, with pct first held to 0-100: 10-30 at 50 gives 10 +
// 20 * 50 / 100 = 20, and 0-255 at 33 gives 84.15, cut to 84. A range whose hi is below lo gives
// lo at each percentage tried. The last row fails if the product is worked out in 32 bits.
TEST(LightingRequest, PercentOfARange) {
    struct Case {
        uint32_t lo, hi;
        int pct;
        uint32_t want;
    };
    for (auto c : std::vector<Case>{{10, 30, 50, 20},
                                    {10, 30, 150, 30},
                                    {10, 30, -5, 10},
                                    {30, 10, 0, 30},
                                    {30, 10, 100, 30},
                                    {0, 255, 100, 255},
                                    {0, 255, 33, 84},  // remainder dropped
                                    {3, 0, 50, 3},
                                    {0, 0xFFFFFFFF, 100, 0xFFFFFFFF}})
        EXPECT_EQ(rgb::scaleToRange(c.lo, c.hi, c.pct), c.want) << c.lo << "-" << c.hi << " at " << c.pct;
}

// The effect number is matched as text, so "01" is refused although it would parse as 1. Effects 0
// and 2 take the display's colour; 1, 3 and 5 ignore it and use a fixed one. Effect 2 falls back
// to white when the colour is bad or absent.
TEST(SyncTarget, EffectTable) {
    using Modes = std::vector<std::string>;
    struct Case {
        std::map<std::string, std::string> settings;
        bool ok;
        Modes modes;
        std::string color, label;
        int speed;
    };
    // The order of the names is part of what is checked, because the lists are compared element by
    // element.
    const Modes rainbow = {"Rainbow", "Spectrum Cycle", "Rainbow Wave", "Color Cycle", "Colour Cycle", "Wave", "Static", "Direct"};
    const std::vector<Case> cases = {
        {{{"eff", "0"}, {"col", "FF0000"}}, true, {"Static", "Direct"}, "#ff0000", "solid #ff0000", 50},
        {{{"eff", "0"}, {"col", " #00Ff80 "}}, true, {"Static", "Direct"}, "#00ff80", "solid #00ff80", 50},
        {{{"eff", "1"}, {"col", "ff0000"}}, true, {"Breathing", "Static", "Direct"}, "#00d6a4", "aurora", 20},
        {{{"eff", "2"}, {"col", "zz0000"}}, true, {"Breathing", "Static", "Direct"}, "#ffffff", "fade #ffffff", 25},
        {{{"eff", "2"}}, true, {"Breathing", "Static", "Direct"}, "#ffffff", "fade #ffffff", 25},
        {{{"eff", "3"}, {"col", "ff0000"}}, true, rainbow, "#ffffff", "rainbow", 40},
        {{{"eff", "5"}}, true, {"Flashing", "Random Flicker", "Double Flash", "Static", "Direct"}, "#ffffff", "twinkle", 30},
        {{{"eff", "4"}}, false, {}, "", "", 0},
        {{{"eff", "6"}}, false, {}, "", "", 0},
        {{{"eff", "9"}}, false, {}, "", "", 0},
        {{{"eff", "01"}}, false, {}, "", "", 0},
        {{{"eff", ""}}, false, {}, "", "", 0},
        {{{"col", "ff0000"}}, false, {}, "", "", 0},
    };
    for (const auto& c : cases) {
        auto t = rgb::syncTarget(c.settings);
        // Used only in failure messages; at() alone would throw for the case that has no "eff".
        const std::string eff = c.settings.count("eff") ? c.settings.at("eff") : "<none>";
        ASSERT_EQ(t.ok, c.ok) << eff;
        // The empty fields in the refused rows are fillers and are not compared.
        if (!c.ok) continue;
        EXPECT_EQ(t.Setting.Modes, c.modes) << eff;
        EXPECT_EQ(t.Setting.Colors, std::vector<std::string>{c.color}) << eff;
        EXPECT_EQ(t.Setting.Speed, c.speed) << eff;
        EXPECT_EQ(t.Setting.Brightness, 100) << eff;
        EXPECT_EQ(t.Label, c.label) << eff;
        // The target comes from the display's settings alone, so it must not select or leave out
        // controllers itself.
        EXPECT_TRUE(t.Setting.Devices.empty() && t.Setting.Skip.empty());
    }
}

TEST(SyncTarget, HexOf) {
    auto h = rgb::hexOf("  #A0b1C2 ");
    EXPECT_TRUE(h.ok);
    // The three bytes all differ, so swapped channels would show.
    EXPECT_EQ((std::vector<int>{h.R, h.G, h.B}), (std::vector<int>{0xA0, 0xB1, 0xC2}));
    // "ff 000" has the right length but a space inside: only the ends may be trimmed.
    for (const char* bad : {"fff", "#ff00001", "ff 000", "", "gg0000"}) EXPECT_FALSE(rgb::hexOf(bad).ok) << bad;
}

}  // namespace
