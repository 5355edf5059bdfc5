// How long a control panel without icon lives, driven by a clock that moves only when the
// waiting loop sleeps.
#include "panel/lifetime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "../settings/settings_env.h"

namespace {

using namespace std::chrono_literals;

class Lifetime : public ::testing::Test {
protected:
    zhtest::FakeClock clock;
    panel::pingState pings;
    panel::exitSignal exit;

    void SetUp() override { pings.start = util::now(); }

    // Seconds of (fake) time from the panel's start until the waiting loop returned.
    double runFor(panel::waitRules rules) {
        panel::waitForEnd(pings, exit, rules);
        return std::chrono::duration<double>(util::now() - pings.start).count();
    }
    static panel::waitRules trayStart(bool iconRuns) {
        return {.trayRunning = iconRuns, .trayMode = true, .windowWanted = false,
                .flashRunning = {}};
    }
    panel::waitRules noIcon(bool windowWanted, std::function<bool()> flash = {}) {
        return {.trayRunning = false, .trayMode = false, .windowWanted = windowWanted,
                .flashRunning = std::move(flash)};
    }
};

TEST_F(Lifetime, APageThatStopsPingingEndsThePanelTwentyToTwentyTwoSecondsLater) {
    util::sleepFor(7s);
    pings.ping();
    double ended = runFor(noIcon(true));
    EXPECT_GE(ended - 7, 20.0);
    EXPECT_LE(ended - 7, 22.0);
}

TEST_F(Lifetime, WithoutAnyPageAWindowedPanelEndsAfterTwoMinutes) {
    double ended = runFor(noIcon(true));
    EXPECT_GE(ended, 120.0);
    EXPECT_LE(ended, 122.0);
}

TEST_F(Lifetime, WithoutWindowThePanelWaitsForAFirstPingForEver) {
    // A page that appears after an hour still finds the panel, which then lives on its pings.
    std::atomic<int> checks{0};
    double ended = runFor(noIcon(false, [&] {
        if (++checks == 1800) pings.ping();  // an hour of two-second wake-ups
        return false;
    }));
    EXPECT_GE(ended, 3600 + 20.0);
    EXPECT_LE(ended, 3600 + 22.0);
}

TEST_F(Lifetime, ARunningDisplayFlashKeepsThePanelAlivePastBothLimits) {
    // No page ever, and a page that stopped pinging: both wait for the flash to finish.
    for (bool pinged : {false, true}) {
        SCOPED_TRACE(pinged ? "page stopped pinging" : "no page");
        pings.start = util::now();
        if (pinged) pings.ping();
        const auto flashEnds = util::now() + 300s;
        double ended = runFor(noIcon(true, [&] { return util::now() < flashEnds; }));
        EXPECT_GE(ended, 300.0);
        EXPECT_LE(ended, 302.0);
    }
}

TEST_F(Lifetime, WithTheIconThePanelWaitsForExitWhateverThePings) {
    auto waited = std::async(std::launch::async, [&] {
        return runFor(trayStart(true));
    });
    ASSERT_TRUE(zhtest::eventually([&] { return clock.sleeps() > 200; }));  // 400 s, no ping
    EXPECT_EQ(waited.wait_for(0s), std::future_status::timeout);
    exit.fire();
    exit.fire();  // Exit chosen twice is harmless
    EXPECT_GT(waited.get(), 400.0);
    EXPECT_TRUE(exit.fired());
}

TEST_F(Lifetime, TrayModeWithoutIconEndsAtOnce) {
    EXPECT_EQ(runFor(trayStart(false)), 0.0);
    EXPECT_EQ(clock.sleeps(), 0);
}

TEST_F(Lifetime, AWindowCountsAsOpenUpToEightSecondsAfterItsLastPing) {
    EXPECT_FALSE(pings.windowAlive(util::now()));  // no ping yet
    pings.ping();
    const auto pinged = util::now();
    EXPECT_TRUE(pings.windowAlive(pinged + 8s));
    EXPECT_FALSE(pings.windowAlive(pinged + 9s));
}

}  // namespace
