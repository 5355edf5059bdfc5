// The status word of LibreHardwareMonitor: grace after start, a monitor that runs without its
// web server, and a reinstall in progress.
#include "monitor/lhm_status.h"

#include <gtest/gtest.h>

#include "../settings/settings_env.h"
#include "monitor/tools.h"
#include "platform/env.h"
#include "util/fs.h"
#include "settings/agent.h"

namespace {

using namespace std::chrono_literals;

class LhmStatus : public zhtest::SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        clock.emplace();
        saved = monitor::lhmRunningCheck();
        monitor::lhmRunningCheck() = [this] {
            ++checks;
            return running;
        };
        started = util::now();
        monitor::lhmStatusReset(started);
        // A program folder of its own: tests running side by side must not see each other's
        // monitor.
        monitor::installDirSource() = [d = util::pathString(zhtest::freshTempDir())] { return d; };
    }
    void TearDown() override {
        monitor::lhmRunningCheck() = saved;
        monitor::lhmStatusReset(util::now());
        std::error_code ec;
        if (madeExe) std::filesystem::remove_all(util::u8path(monitor::lhmExe()).parent_path(), ec);
        monitor::installDirSource() = [] { return platform::programDir(); };
        clock.reset();
        SettingsTest::TearDown();
    }

    std::string at(std::chrono::seconds since, bool fetched = false) {
        return monitor::lhmStatus(fetched, started + since);
    }
    void heartbeat(long long activeAt, const std::string& inst = "") {
        settings::agentInfo a;
        a.Time = util::unixSeconds(util::now());
        a.Active = true;
        a.ActiveAt = activeAt;
        a.LHMInst = inst;
        zhtest::writeText(file("agent.json"), util::toJSON(settings::agentJSON(a)));
    }
    // LibreHardwareMonitor installed beside the test program.
    void installExe() {
        auto exe = util::u8path(monitor::lhmExe());
        ASSERT_FALSE(std::filesystem::exists(exe.parent_path()));
        zhtest::writeText(exe, "");
        madeExe = true;
    }

    std::optional<zhtest::FakeClock> clock;
    std::function<bool()> saved;
    util::SysTime started;
    bool running = false;
    int checks = 0;
    bool madeExe = false;
};

TEST_F(LhmStatus, AMonitorThatIsThereButNotRunningGetsAMinuteToStart) {
    installExe();
    EXPECT_EQ(at(30s), "starting");
    EXPECT_EQ(at(61s), "notrunning");
}

TEST_F(LhmStatus, AMissingMonitorIsStartingOnlyWhileTheServiceHasJustBecomeActive) {
    EXPECT_EQ(at(30s), "missing");  // nothing would start it
    heartbeat(util::unixSeconds(started + 100s));
    EXPECT_EQ(at(120s), "starting");  // the service became active 20 s ago
    EXPECT_EQ(at(170s), "missing");
}

TEST_F(LhmStatus, RunningWithoutWebServerIsStartingForNinetySecondsThenNoWeb) {
    running = true;
    EXPECT_EQ(at(100s), "starting");  // first check that sees it running
    EXPECT_EQ(at(189s), "starting");
    EXPECT_EQ(at(191s), "noweb");
    EXPECT_EQ(at(192s, true), "ok");  // one successful fetch resets the clock
    EXPECT_EQ(at(195s), "starting");
    EXPECT_EQ(at(286s), "noweb");
}

TEST_F(LhmStatus, TheProcessIsCheckedAtMostEveryTwoSeconds) {
    at(100s);
    at(101s);
    at(102s);
    EXPECT_EQ(checks, 1);
    at(103s);
    EXPECT_EQ(checks, 2);
}

TEST_F(LhmStatus, AReinstallInProgressIsInstallingWhateverElseHolds) {
    running = true;
    at(100s);
    heartbeat(1, "working");
    EXPECT_EQ(at(500s), "installing");
    EXPECT_EQ(at(501s, true), "ok");
}

}  // namespace
