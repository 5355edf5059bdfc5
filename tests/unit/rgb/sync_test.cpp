// Lighting sync in the reader process: choosing the display to follow, the status lines, and
// when the lighting is applied again, on a clock the test drives and against the OpenRGB
// stand-in.
#include <gtest/gtest.h>

#include "display/registry.h"
#include "rgb/openrgb_client.h"
#include "rgb/sync.h"
#include "rgb/sync_files.h"
#include "standin.h"

namespace {

using namespace std::chrono_literals;
using Settings = std::map<std::string, std::string>;
using zhtest::Standin;

// These texts are compared whole with the saved status, so any change of wording in the sync must
// be made here as well.
const char* const waiting = "Waiting for a Thermavix display with LED sync (firmware 1.0.5 or later).";
const char* const temperature =
    "The display is on its Temperature pattern, which it runs itself. The PC lighting is left as it is.";
const char* const unmirrorable = "The display's pattern is not one Helmsdeck can mirror.";

// The task runner, server address, accepted layout, sync state and display registry are all global
// to the program. The fixture sets them before each test and puts them back afterwards, so that
// tests do not depend on their order.
class LightingSync : public zhtest::SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        rgb::resetSyncState();
        rgb::resetAcceptedLayout();
        // Saved before the next line replaces it, so that TearDown can restore it.
        savedRunner = rgb::syncRunner();
        rgb::syncRunner() = [](std::function<void()> task) { task(); };  // the apply runs inside the tick
        rgb::setOrgbServerAddress(zhtest::closedAddress());
    }
    void TearDown() override {
        rgb::syncRunner() = savedRunner;
        rgb::setOrgbServerAddress("127.0.0.1:6742");
        // A display left in the registry could be the one the next test follows.
        for (const auto& id : added) display::regRemove(id);
        rgb::resetSyncState();
        SettingsTest::TearDown();
    }

    // Registers a display and notes its id for removal. The board decides how the status names it:
    // "WS7B" reads as the 7" display, "SC01" as the 3.5" one, and "XX99" as just "the display".
    void addDisplay(const std::string& id, const std::string& port, const std::string& board, bool lsync,
                    Settings settings) {
        added.push_back(id);
        display::regUpdate(id, [&](display::DispStatus& d) {
            d.Port = port;
            d.Reported = board;
            d.LSync = lsync;
            d.Settings = std::move(settings);
        });
    }
    // Replaces the whole settings map: a key left out, such as "col", is gone afterwards and does
    // not keep its old value.
    void setEffect(const std::string& id, Settings settings) {
        display::regUpdate(id, [&](display::DispStatus& d) { d.Settings = std::move(settings); });
    }
    // The ASSERT leaves only this helper when saving fails; the test that called it carries on.
    void configure(const rgb::syncCfg& c) { ASSERT_TRUE(rgb::saveSyncCfg(c)); }
    // Sync turned on. In `off`, true leaves the controller of that name out and false keeps it in.
    static rgb::syncCfg on(std::string master = {}, std::map<std::string, bool> off = {}) {
        return rgb::syncCfg{true, std::move(off), std::move(master)};
    }
    std::string status() { return rgb::loadSyncStatus().Text; }

    // util::sleepFor moves this clock, so the waits below decide exactly which refresh or retry is
    // due.
    zhtest::FakeClock clock;
    rgb::syncTaskRunner savedRunner;
    std::vector<std::string> added;
};

// No configuration is saved here. The display could be mirrored, so it is the default of sync
// being off that keeps even the status file from being written.
TEST_F(LightingSync, OffDoesNothing) {
    addDisplay("SN-1", "COM5", "WS7B", true, {{"eff", "0"}, {"col", "ff0000"}});
    rgb::syncTick();
    EXPECT_FALSE(util::fileExists(rgb::syncStatusPath()));
}

// The sync state is not reset between cases, so they act as successive passes of one running sync,
// each with its own displays and configuration.
TEST_F(LightingSync, StatusWhileThereIsNothingToMirror) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        rgb::syncCfg cfg;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"no display", [] {}, on(), waiting},
        {"no display with LED sync", [&] { addDisplay("SN-1", "COM5", "WS7B", false, {{"eff", "0"}}); }, on(), waiting},
        {"no LED settings yet", [&] { addDisplay("SN-1", "COM5", "WS7B", true, {}); }, on(), waiting},
        {"temperature", [&] { addDisplay("SN-1", "COM5", "WS7B", true, {{"eff", "4"}, {"col", "ff0000"}}); }, on(), temperature},
        {"eff 6", [&] { addDisplay("SN-1", "COM5", "WS7B", true, {{"eff", "6"}}); }, on(), unmirrorable},
        {"eff 9", [&] { addDisplay("SN-1", "COM5", "WS7B", true, {{"eff", "9"}}); }, on(), unmirrorable},
        {"an empty eff is not temperature", [&] { addDisplay("SN-1", "COM5", "WS7B", true, {{"eff", ""}}); }, on(), unmirrorable},
        {"the chosen master is gone: the other is followed",
         [&] { addDisplay("SN-2", "COM7", "WS7B", true, {{"eff", "4"}}); }, on("SN-1"),
         std::string(temperature) + " (the chosen master is not connected; following the 7\" display on COM7)"},
        {"the chosen master has no LED sync",
         [&] {
             // A chosen master without LED sync is treated like one that is not connected.
             addDisplay("SN-1", "COM3", "SC01", false, {{"eff", "0"}});
             addDisplay("SN-2", "COM9", "XX99", true, {{"eff", "4"}});
         },
         on("SN-1"), std::string(temperature) + " (the chosen master is not connected; following the display on COM9)"},
        {"the chosen master is there: no note",
         [&] {
             addDisplay("SN-1", "COM3", "SC01", true, {{"eff", "4"}});
             // This solid colour would lead to an apply and another status, so the temperature
             // text proves that SN-1 was followed.
             addDisplay("SN-2", "COM1", "WS7B", true, {{"eff", "0"}});
         },
         on("SN-1"), temperature},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        configure(c.cfg);
        rgb::syncTick();
        EXPECT_EQ(status(), c.want);
        for (const auto& id : added) display::regRemove(id);
        // Otherwise the next case would remove these ids again.
        added.clear();
    }
}

TEST_F(LightingSync, FollowsTheDisplayAndRefreshesAfterAMinute) {
    SKIP_WITHOUT_STANDIN();
    Standin server({}, zhtest::labStrip);
    ASSERT_TRUE(server.ok()) << server.error();
    rgb::setOrgbServerAddress(server.address());
    addDisplay("SN-1", "COM5", "WS7B", true, {{"eff", "0"}, {"col", "FF0000"}, {"bri", "80"}});
    configure(on());

    rgb::syncTick();
    const std::string st = status();
    EXPECT_TRUE(util::startsWith(st, "Following the 7\" display on COM5: solid #ff0000 (applied to 3 device(s) [")) << st;
    EXPECT_TRUE(util::containsText(st, "[Thermaltake Riing: \"Static\", accepted with layout")) << st;
    EXPECT_TRUE(util::endsWith(st, "after 1 attempt(s)])")) << st;
    EXPECT_EQ(rgb::loadSyncStatus().Time, util::unixSeconds(clock.now()));
    const auto riing = server.events("mode");
    ASSERT_FALSE(riing.empty());
    // The display's #ff0000 goes out with red in the lowest byte.
    EXPECT_EQ(server.events("leds").at(0)["colors"][0], 0x0000FF);
    // Each apply opens one connection, so the number of connections counts the applies.
    auto connects = [&] { return server.events("connect").size(); };
    EXPECT_EQ(connects(), 1u);

    rgb::syncTick();
    // Exactly 60 seconds after the apply is still too early; the refresh comes at 61.
    util::sleepFor(60s);
    rgb::syncTick();
    EXPECT_EQ(connects(), 1u);  // steady: nothing sent again within the minute
    util::sleepFor(1s);
    rgb::syncTick();
    EXPECT_EQ(connects(), 2u);

    // A new colour on the display is applied on the next pass.
    setEffect("SN-1", {{"eff", "2"}, {"col", "00ff00"}});
    util::sleepFor(1s);
    rgb::syncTick();
    EXPECT_EQ(connects(), 3u);
    EXPECT_TRUE(util::startsWith(status(), "Following the 7\" display on COM5: fade #00ff00 (applied to 3 device(s)"));
}

TEST_F(LightingSync, AFailingApplyIsRetriedAfterFiveSeconds) {
    addDisplay("SN-1", "COM5", "WS7B", true, {{"eff", "0"}, {"col", "ff0000"}});
    configure(on());
    rgb::syncTick();
    const std::string failed =
        "Could not update the PC lighting: OpenRGB server not reachable on 127.0.0.1:6742: start OpenRGB with its "
        "SDK server enabled";
    EXPECT_EQ(status(), failed);
    // A repeated failure writes the same text, so only the time in the status shows whether
    // another attempt was made.
    const long long first = rgb::loadSyncStatus().Time;

    util::sleepFor(4s);
    rgb::syncTick();
    EXPECT_EQ(rgb::loadSyncStatus().Time, first);  // not tried again yet
    // Five seconds since the failure: unlike the refresh, the retry is due on the exact second.
    util::sleepFor(1s);
    rgb::syncTick();
    EXPECT_EQ(rgb::loadSyncStatus().Time, first + 5);
    EXPECT_EQ(status(), failed);

    // Another request is not held back by the failure of the last one.
    setEffect("SN-1", {{"eff", "3"}});
    // Only one second after the second failure, so the retry delay alone would still block this
    // attempt.
    util::sleepFor(1s);
    rgb::syncTick();
    EXPECT_EQ(rgb::loadSyncStatus().Time, first + 6);
}

TEST_F(LightingSync, LeftOutControllersGiveTheSameTargetOnEveryPass) {
    SKIP_WITHOUT_STANDIN();
    Standin server({}, zhtest::labStrip);
    ASSERT_TRUE(server.ok()) << server.error();
    rgb::setOrgbServerAddress(server.address());
    addDisplay("SN-1", "COM5", "SC01", true, {{"eff", "1"}});
    // The space at the end of "Full 104 key " belongs to the controller's name. With two of the
    // three controllers left out, only Lab Strip remains.
    configure(on("", {{"Thermaltake Riing", true}, {"Full 104 key ", true}, {"Lab Strip", false}}));

    rgb::syncTick();
    EXPECT_TRUE(util::startsWith(status(), "Following the 3.5\" display on COM5: aurora (applied to 1 device(s) [Lab Strip: \"Breathing\""))
        << status();
    // Fifty seconds in all, short of the refresh, so a second connection could only mean that the
    // target was taken for a new one.
    for (int i = 0; i < 5; ++i) {
        util::sleepFor(10s);
        rgb::syncTick();
    }
    EXPECT_EQ(server.events("connect").size(), 1u);
    // Device numbers start at 0, so 2 is Lab Strip, the third controller.
    for (auto& e : server.events("mode")) EXPECT_EQ(e["dev"], 2);
}

// The clock stands still throughout, so no new connection can come from the refresh after a
// minute; each one shows that the earlier apply was forgotten.
TEST_F(LightingSync, WhatWasAppliedIsForgottenWhenSyncPausesOrTheEffectCannotBeMirrored) {
    SKIP_WITHOUT_STANDIN();
    Standin server({"--only-extra"}, zhtest::labStrip);
    ASSERT_TRUE(server.ok()) << server.error();
    rgb::setOrgbServerAddress(server.address());
    addDisplay("SN-1", "COM5", "WS7B", true, {{"eff", "0"}, {"col", "ff0000"}});
    configure(on());
    auto connects = [&] { return server.events("connect").size(); };

    rgb::syncTick();
    ASSERT_EQ(connects(), 1u);
    configure(rgb::syncCfg{});
    // This pass with sync off is what drops the remembered apply; without it, the next one would
    // find the same request and send nothing.
    rgb::syncTick();
    configure(on());
    rgb::syncTick();
    EXPECT_EQ(connects(), 2u);  // turned on again: applied at once

    setEffect("SN-1", {{"eff", "4"}});
    rgb::syncTick();
    EXPECT_EQ(status(), temperature);
    setEffect("SN-1", {{"eff", "0"}, {"col", "ff0000"}});
    rgb::syncTick();
    EXPECT_EQ(connects(), 3u);  // the same effect as before, back from temperature: applied at once

    // Unlike temperature, this changes only the status. The red applied earlier is still
    // remembered, so going back to it opens no connection.
    setEffect("SN-1", {{"eff", "7"}});
    rgb::syncTick();
    EXPECT_EQ(status(), unmirrorable);
    setEffect("SN-1", {{"eff", "0"}, {"col", "ff0000"}});
    rgb::syncTick();
    EXPECT_EQ(connects(), 3u);  // an unmirrorable pattern keeps what was applied
}

TEST_F(LightingSync, OneApplyRunsAtATime) {
    std::vector<std::function<void()>> pending;
    // Holds each apply back instead of running it, which keeps the sync busy for as long as the
    // test wants.
    rgb::syncRunner() = [&](std::function<void()> task) { pending.push_back(std::move(task)); };
    addDisplay("SN-1", "COM5", "WS7B", true, {{"eff", "0"}, {"col", "ff0000"}});
    configure(on());
    rgb::syncTick();
    util::sleepFor(10s);
    setEffect("SN-1", {{"eff", "3"}});
    // The request has changed and ten seconds have passed, yet nothing may be queued while the
    // first apply is unfinished.
    rgb::syncTick();
    ASSERT_EQ(pending.size(), 1u);  // still busy with the first
    // Runs the held apply by hand. It fails on the closed port, writes the status and frees the
    // sync for another.
    pending.front()();
    EXPECT_TRUE(util::startsWith(status(), "Could not update the PC lighting: "));
    // No time has passed since that failure, so it is the changed request that lets this one
    // through.
    rgb::syncTick();
    EXPECT_EQ(pending.size(), 2u);  // free again, and the request has changed
}

}  // namespace
