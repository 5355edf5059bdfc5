// Lighting requests carried out on the OpenRGB stand-in: controller and mode choice, speed and
// brightness scaling, per-LED colours, and the report of what changed and what did not.
#include <gtest/gtest.h>

#include "rgb/profiles.h"
#include "standin.h"

namespace {

using zhtest::Standin;

const char* const kbName = "Full 104 key ";
// The tail of a successful report at protocol 5, where the full layout is taken at the first
// attempt.
const std::string accepted5 = "accepted with layout {vendor:true value:true brightness:true} after 1 attempt(s)";

class ApplyProfile : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_WITHOUT_STANDIN();
        rgb::resetAcceptedLayout();
    }
    void TearDown() override { rgb::resetAcceptedLayout(); }

    util::Result<std::string> apply(Standin& s, const rgb::rgbSetting& req) {
        EXPECT_TRUE(s.ok()) << s.error();
        zhtest::AddressGuard at(s.address());
        return rgb::applyProfile(req);
    }
    // Empty device names select every controller. Speed and brightness are percentages, and tests
    // that need others change them afterwards.
    static rgb::rgbSetting request(std::vector<std::string> modes, std::vector<std::string> colors = {},
                                   std::vector<std::string> devices = {}) {
        rgb::rgbSetting r;
        r.Modes = std::move(modes);
        r.Colors = std::move(colors);
        r.Devices = std::move(devices);
        r.Speed = 50;
        r.Brightness = 100;
        return r;
    }
    // Keeps the order in which the updates arrived, so the result shows both which modes were
    // tried on a controller and in what sequence.
    static std::vector<int> modeIndexes(const Standin& s, int dev) {
        std::vector<int> out;
        for (auto& e : s.events("mode"))
            if (e["dev"] == dev) out.push_back(e["index"]);
        return out;
    }
};

TEST_F(ApplyProfile, OneControllerChangesAndTheOtherFailsWithEveryCandidate) {
    Standin server;
    auto r = apply(server, request({"Direct"}, {"#ff0000"}));
    ASSERT_TRUE(r) << r.error();
    // One changed controller is enough for success; the other's reason is added to the text. The
    // keyboard's name ends in a space, which the report keeps before the colon.
    EXPECT_EQ(*r, std::string("applied to 1 device(s) - not changed: Thermaltake Riing uses per-LED colours but "
                              "its LED count could not be read. [") +
                      kbName + ": \"Direct\", " + accepted5 + "]");
    // The keyboard's 152 LEDs were all set to the colour, red in the lowest byte.
    auto leds = server.events("leds");
    ASSERT_EQ(leds.size(), 1u);
    EXPECT_EQ(leds[0]["dev"], 0);
    EXPECT_EQ(leds[0]["colors"], util::ojson(std::vector<int>(152, 0x0000FF)));
}

TEST_F(ApplyProfile, ThePreferredModeIsUsedAndTheNextOnlyWhenItFails) {
    {
        Standin server({}, zhtest::labStrip);
        // Controller names are matched without regard to case: "LAB STRIP" selects "Lab Strip".
        auto r = apply(server, request({"Rainbow Wave", "Static"}, {"#00ff80"}, {"LAB STRIP"}));
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, "applied to 1 device(s) [Lab Strip: \"Rainbow Wave\", " + accepted5 + "]");
        // A single update with index 2 shows that Static was not touched once Rainbow Wave had
        // worked.
        EXPECT_EQ(modeIndexes(server, 2), std::vector<int>{2});
        EXPECT_TRUE(modeIndexes(server, 0).empty() && modeIndexes(server, 1).empty());
    }
    {
        // Direct switches, but without an LED count its colour cannot be shown: Static instead.
        Standin server;
        auto r = apply(server, request({"Direct", "Static"}, {"#00ff80"}, {"thermaltake riing"}));
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(*r, "applied to 1 device(s) [Thermaltake Riing: \"Static\", " + accepted5 + "]");
        // Index 0 is Direct and 1 is Static: the switch to Direct did reach the controller before
        // the choice moved on, so both updates are seen.
        EXPECT_EQ(modeIndexes(server, 1), (std::vector<int>{0, 1}));
        // "#00ff80" has red 00, green ff and blue 80; with red in the lowest byte that makes
        // 0x80FF00.
        EXPECT_EQ(server.events("mode").back()["mode"]["colors"], util::ojson{0x80FF00});
    }
}

TEST_F(ApplyProfile, SpeedAndBrightnessArePercentOfTheModesRange) {
    // Only the lab strip is served, so a request without device names reaches it alone.
    Standin server({"--only-extra"}, zhtest::labStrip);
    struct Case {
        const char* mode;
        int speed, brightness;
        int wantSpeed, wantBright;
    };
    // Breathing has speeds 10 to 30 and brightness 0 to 255. 50 percent gives 10 + 20 * 50 / 100 =
    // 20, and 255 * 50 / 100 = 127.5 is cut to 127. Percentages outside 0 to 100 are clamped
    // first, so 150 gives 30 and -20 gives 10. For ranges given high to low the percentage has no
    // effect: speed is 30 at both 0 and 100, brightness 100 at both 30 and 100.
    for (auto c : std::vector<Case>{{"Breathing", 50, 50, 20, 127},
                                    {"Breathing", 150, 100, 30, 255},
                                    {"Breathing", -20, 0, 10, 0},
                                    {"Rainbow Wave", 0, 30, 30, 100},  // ranges given high to low
                                    {"Rainbow Wave", 100, 100, 30, 100}}) {
        auto req = request({c.mode}, {"#102030"});
        req.Speed = c.speed;
        req.Brightness = c.brightness;
        auto r = apply(server, req);
        ASSERT_TRUE(r) << r.error();
        // One server serves all the cases and its events pile up, so only the last one belongs to
        // this case.
        const auto held = server.events("mode").back()["mode"];
        EXPECT_EQ(held["name"], c.mode);
        EXPECT_EQ(held["speed"], c.wantSpeed) << c.mode << " " << c.speed;
        EXPECT_EQ(held["brightness"], c.wantBright) << c.mode << " " << c.brightness;
    }
}

TEST_F(ApplyProfile, SelectionSkipAndNothingToDo) {
    Standin server({}, zhtest::labStrip);
    auto skipped = request({"Static"}, {"#ffffff"});
    skipped.Skip = {"lab strip"};
    auto r = apply(server, skipped);
    ASSERT_TRUE(r) << r.error();
    // The keyboard offers no Static mode and is passed over silently: a controller without a
    // wanted mode is not listed as "not changed".
    EXPECT_EQ(*r, "applied to 1 device(s) [Thermaltake Riing: \"Static\", " + accepted5 + "]");
    EXPECT_TRUE(modeIndexes(server, 2).empty());

    auto none = apply(server, request({"Plasma", "Aurora Borealis"}));
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), "no selected device offers any of the modes [Plasma Aurora Borealis]");
    // An unknown controller name gives the same error as an unknown mode, as both leave nothing to
    // apply.
    auto nobody = apply(server, request({"Static"}, {}, {"Case Fans"}));
    ASSERT_FALSE(nobody);
    EXPECT_EQ(nobody.error(), "no selected device offers any of the modes [Static]");

    auto allFail = apply(server, request({"Direct"}, {"#ff0000"}, {"Thermaltake Riing"}));
    ASSERT_FALSE(allFail);
    // With no controller changed, the reason itself becomes the error, without the "applied to"
    // wording.
    EXPECT_EQ(allFail.error(), "Thermaltake Riing uses per-LED colours but its LED count could not be read");
}

TEST_F(ApplyProfile, ABadColourStopsBeforeAnythingChanges) {
    Standin server;
    auto r = apply(server, request({"Static"}, {"#ff0000", "#0f8"}));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "colour \"#0f8\" is not #rrggbb");
    // All colours are checked before any packet of these two kinds is sent, so the valid "#ff0000"
    // in front of the bad one has no effect either.
    EXPECT_TRUE(server.packets(1101).empty());
    EXPECT_TRUE(server.packets(1050).empty());
}

TEST_F(ApplyProfile, ServerNotRunning) {
    zhtest::AddressGuard at(zhtest::closedAddress());
    auto r = rgb::applyProfile(request({"Static"}));
    ASSERT_FALSE(r);
    // The text names port 6742 although the guard pointed the call at a closed address on another
    // port.
    EXPECT_EQ(r.error(), "OpenRGB server not reachable on 127.0.0.1:6742: start OpenRGB with its SDK server enabled");
}

}  // namespace
