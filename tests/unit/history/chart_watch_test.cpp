/*
 * Checks how the age of the chart request file steers the history service, on a fake clock. The
 * first test stamps that file with chosen ages and asks historySaveEvery for the interval. The
 * second calls noteChartOpen and counts the fake clock's sleeps, which shows how long an opened
 * chart is held back for a fresher history file. Both work through file modification times, so a
 * stamp has to be taken from util::now() and not from the real clock.
 */
#include "history/chart_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../settings/settings_env.h"
#include "chart_open.h"

namespace {

using namespace std::chrono_literals;

class ChartWatch : public zhtest::SettingsTest {};

void ageFile(const std::filesystem::path& p, util::SysTime t) {
    std::filesystem::last_write_time(p, std::chrono::file_clock::from_sys(t));
}

TEST_F(ChartWatch, TheServiceSavesOftenOnlyWhileTheRequestIsYoung) {
    zhtest::FakeClock clock;
    const auto start = util::now();
    EXPECT_EQ(history::historySaveEvery(start), history::saveUnwatched) << "no request yet";
    struct Case {
        const char* what;
        util::Millis age;
        util::Millis want;
    } cases[] = {
        {"just touched", 0ms, history::saveWhileWatched},
        {"touched 14 s ago", 14s, history::saveWhileWatched},
        {"touched 20 s ago: the chart was closed", 20s, history::saveUnwatched},
        {"a time far ahead", -10min, history::saveUnwatched},
    };
    auto now = start;
    for (const auto& c : cases) {
        now += 2s;  // past the second for which the request's time is kept
        // A negative age puts the stamp ahead: -10min gives now + 10 min. That counts as
        // unwatched, so a wrong clock cannot hold the service at the fast rhythm.
        zhtest::openChartAt(now - c.age);
        EXPECT_EQ(history::historySaveEvery(now), c.want) << c.what;
    }
}

// The panel touches the request as it serves a chart and, when a chart has just been opened on a
// file the service saved long ago, gives the service a moment to save it afresh.
TEST_F(ChartWatch, AChartJustOpenedWaitsBrieflyForAFreshFile) {
    zhtest::FakeClock clock(5ms);
    history::noteChartOpen(util::pathString(file("hist-SN-1.txt")));
    EXPECT_TRUE(std::filesystem::exists(util::u8path(history::chartsRequestPath())));
    EXPECT_EQ(clock.sleeps(), 0) << "no file: nothing to wait for";

    const auto waits = [&](const std::string& p) {
        const int before = clock.sleeps();
        history::noteChartOpen(p);
        return clock.sleeps() - before;
    };
    zhtest::writeText(file("hist-SN-2.txt"), "x");
    EXPECT_EQ(waits(util::pathString(file("hist-SN-2.txt"))), 0) << "saved a moment ago";

    zhtest::writeText(file("hist-SN-3.txt"), "x");
    ageFile(file("hist-SN-3.txt"), util::now() - 50s);
    // Thirty sleeps in 1.5 s make 50 ms a poll. The next call does not wait although the file is
    // still old, because the wait belongs to the opening of a chart.
    EXPECT_EQ(waits(util::pathString(file("hist-SN-3.txt"))), 30) << "1.5 s, then the old file";
    EXPECT_EQ(waits(util::pathString(file("hist-SN-3.txt"))), 0) << "the chart asks again";

    zhtest::writeText(file("hist-SN-4.txt"), "x");
    ageFile(file("hist-SN-4.txt"), util::now() - 50s);
    std::atomic<int> from{clock.sleeps()};
    // The helper sleeps in real time, so it adds nothing to the fake clock's count.
    std::thread service([&] {
        while (clock.sleeps() < from + 3) std::this_thread::sleep_for(1ms);
        ageFile(file("hist-SN-4.txt"), util::now());
    });
    const int waited = waits(util::pathString(file("hist-SN-4.txt")));
    service.join();
    // The file turns fresh after the third sleep at the earliest; thread scheduling decides how
    // many more follow, hence a range.
    EXPECT_GE(waited, 3);
    EXPECT_LT(waited, 30) << "the service's save ends the wait";
}

}  // namespace
