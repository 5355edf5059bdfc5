// The control loop pass by pass at chosen times: what it sends to the hardware monitor, when,
// and what it reports in "fanstatus.json". Requests go to a recorder in place of the monitor.
#include <gtest/gtest.h>

#include <chrono>

#include "../settings/settings_env.h"
#include "fans/control.h"
#include "fans/store.h"

namespace {

using namespace std::chrono_literals;
using fans::fanSetting;

// One request as the recorder saw it. An empty value hands the header back to the BIOS.
struct sentReq {
    std::string id, value;
    bool operator==(const sentReq&) const = default;
};

// GoogleTest prints mismatches through this, for example as "/lpc/chip/0/control/1=50".
std::ostream& operator<<(std::ostream& o, const sentReq& s) { return o << s.id << "=" << s.value; }

const std::string H1 = "/lpc/chip/0/control/1";
const std::string H2 = "/lpc/chip/0/control/2";
const std::string CPU = "/amdcpu/0/temperature/2";
// A whole second, so the time in a status can be compared as plain 1700000000.
const util::SysTime T0{1'700'000'000s};

class FanLoop : public zhtest::SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        fans::forgetFanRuns();
        // lhmSet() returns a reference, so assigning to it swaps the function that requests go
        // through. Recording comes before the refusal, so refused requests appear in sent as well.
        fans::lhmSet() = [this](const std::string& id, const std::string& value) -> util::Status {
            sent.push_back({id, value});
            if (!refuse.empty()) return util::fail(refuse);
            return {};
        };
        temps[CPU] = 50;
    }
    void TearDown() override {
        // The recorder points to this fixture, so the real function has to be back before the
        // fixture is destroyed. The run state lives outside the fixture and is forgotten here too,
        // so the next test does not inherit driven headers.
        fans::lhmSet() = fans::lhmSetControl;
        fans::forgetFanRuns();
        SettingsTest::TearDown();
    }

    // The next pass works from what was saved here, so a test can change the settings between two
    // passes.
    void save(const std::map<std::string, fanSetting>& s) { ASSERT_TRUE(fans::saveFanConfig(s)); }

    static fanSetting fixed(double pct, double min = 20) {
        fanSetting s;
        s.Mode = "fixed";
        s.Pct = pct;
        s.Min = min;
        return s;
    }
    // A curve whose duty equals the temperature.
    static fanSetting curve(const std::string& sensor = CPU, double min = 20) {
        fanSetting s;
        s.Mode = "curve";
        s.Sensor = sensor;
        s.Min = min;
        s.Points = {{0, 0}, {20, 20}, {40, 40}, {60, 60}, {80, 80}, {100, 100}};
        return s;
    }

    // Both headers are in every set, while the temperatures follow temps: clearing that map makes
    // a sensor vanish without touching the fans. A temperature has two names, its sid and the
    // longer path id built from it.
    std::vector<sensors::reading> readings() const {
        std::vector<sensors::reading> rs;
        for (const auto& id : {H1, H2}) {
            sensors::reading r;
            r.typ = "Control";
            r.sid = id;
            r.name = "Fan " + id.substr(id.size() - 1);
            r.hwp = "Board/Chip";
            r.unit = "%";
            r.value = 50;
            r.id = "Chip/Controls/" + r.name;
            rs.push_back(r);
        }
        for (const auto& [sid, v] : temps) {
            sensors::reading r;
            r.typ = "Temperature";
            r.sid = sid;
            r.name = "Core";
            r.unit = "C";
            r.value = v;
            r.id = "CPU/Temperatures/" + sid;
            rs.push_back(r);
        }
        return rs;
    }

    // One pass; returns what it sent.
    std::vector<sentReq> pass(util::SysTime at, bool ok = true) {
        sent.clear();
        // With ok false the loop gets no readings at all, as when the monitor does not answer.
        fans::fanTick(ok ? readings() : std::vector<sensors::reading>{}, ok, at);
        return sent;
    }
    // One pass with the temperature set first; returns the value sent for H1, "" when none.
    std::string passAt(util::SysTime at, double temp) {
        temps[CPU] = temp;
        auto s = pass(at);
        // Meant for tests with a single header. A hand-back has an empty value as well and would
        // look like no request, so hand-backs are checked with pass().
        return s.empty() ? "" : s.back().value;
    }
    fans::fanStatus status(const std::string& id) { return fans::loadFanStatus()[id]; }

    std::vector<sentReq> sent;
    std::string refuse;
    std::map<std::string, double> temps;
};

// Halves go up: 54.5 becomes 55, where rounding to even would give 54. The minimum comes before
// the rounding, so 25.5 is sent as 26 while the reason still names 25.5. A duty over 100 is cut to
// 100 without a reason.
TEST_F(FanLoop, FixedDutiesAreMadeWholeAndHeldAtTheMinimum) {
    struct {
        double pct, min;
        std::string value, reason;
    } cases[] = {
        {10, 20, "20", "held at its minimum (20%)"},
        {10, 25.5, "26", "held at its minimum (25.5%)"},
        {55.5, 20, "56", ""},
        {54.5, 20, "55", ""},
        {150, 20, "100", ""},
    };
    for (const auto& c : cases) {
        fans::forgetFanRuns();
        save({{H1, fixed(c.pct, c.min)}});
        EXPECT_EQ(pass(T0), (std::vector<sentReq>{{H1, c.value}})) << c.pct;
        auto st = status(H1);
        EXPECT_EQ(st.Mode, "fixed");
        EXPECT_EQ(st.Target, std::stod(c.value));
        EXPECT_EQ(st.Applied, std::stod(c.value));
        EXPECT_EQ(st.Reason, c.reason);
        EXPECT_EQ(st.Err, "");
        EXPECT_FALSE(st.Temp.has_value());
        EXPECT_EQ(st.Time, 1'700'000'000);
    }
}

TEST_F(FanLoop, CurveFallsTwoPointsASecondAndRisesAtOnce) {
    save({{H1, curve()}});
    EXPECT_EQ(passAt(T0, 80), "80");
    std::vector<std::string> falling;
    // From 80 to 40 at two points a second takes 20 passes. The 21st has nothing to send, because
    // the duty is unchanged and went out a second earlier.
    for (int i = 1; i <= 21; ++i) falling.push_back(passAt(T0 + i * 1s, 40));
    std::vector<std::string> want;
    for (int v = 78; v >= 40; v -= 2) want.push_back(std::to_string(v));
    want.push_back("");  // at 40 and steady: nothing more to send
    EXPECT_EQ(falling, want);
    auto st = status(H1);
    EXPECT_EQ(st.Temp, 40);
    EXPECT_EQ(st.Target, 40);
    // Half a second after the previous pass, the whole rise of 40 points goes out in one step.
    EXPECT_EQ(passAt(T0 + 21500ms, 80), "80");
}

TEST_F(FanLoop, CurveFallUsesTheElapsedTimeBoundedToATenthAndFiveSeconds) {
    // From 80.65 (sent as 81) down towards 40, one pass later.
    struct {
        util::SysTime::duration late;
        std::string value;
    } cases[] = {
        {10s, "71"},    // counted as 5 seconds: at most 10 points
        {2s, "77"},     // 4 points
        {50ms, "80"},   // counted as a tenth of a second: 0.2 points
        {0ms, "80"},
    };
    for (const auto& c : cases) {
        fans::forgetFanRuns();
        save({{H1, curve()}});
        ASSERT_EQ(passAt(T0, 80.65), "81");
        // The fall starts from the unrounded 80.65. Ten seconds count as five: 70.65, sent as 71.
        // Two seconds give 76.65, sent as 77. The short gaps count as 0.1 seconds: 80.45, sent as
        // 80; with the real 50 ms it would be 80.55, still 81, and nothing would be sent.
        EXPECT_EQ(passAt(T0 + c.late, 40), c.value) << std::chrono::duration<double>(c.late).count();
    }
}

TEST_F(FanLoop, SteadyDutyIsSentAgainOnlyAfterMoreThanFiveSeconds) {
    save({{H1, fixed(50)}});
    EXPECT_EQ(pass(T0).size(), 1u);
    for (auto at : {1s, 2s, 3s, 4s, 5s}) EXPECT_TRUE(pass(T0 + at).empty()) << at.count();
    // Exactly five seconds is not enough, one nanosecond more is. The repeat restarts the count,
    // so the next one is due more than five seconds after this one.
    const auto again = T0 + 5s + 1ns;
    EXPECT_EQ(pass(again), (std::vector<sentReq>{{H1, "50"}}));
    EXPECT_TRUE(pass(again + 5s).empty());
    EXPECT_EQ(pass(again + 5s + 1ns).size(), 1u);
}

TEST_F(FanLoop, VanishedSensorHoldsFiveSecondsThenRunsAtFull) {
    save({{H1, curve()}});
    EXPECT_EQ(passAt(T0, 60), "60");
    temps.clear();
    // The last temperature was seen at T0, so at exactly five seconds the old duty still holds.
    // Nothing is sent in that time because the repeat of a steady duty is not due yet either.
    for (auto at : {1s, 3s, 5s}) {
        auto s = pass(T0 + at);
        EXPECT_TRUE(s.empty()) << at.count();
        auto st = status(H1);
        EXPECT_EQ(st.Target, 60);
        EXPECT_EQ(st.Reason, "");
        EXPECT_FALSE(st.Temp.has_value());
    }
    EXPECT_EQ(pass(T0 + 5s + 1ns), (std::vector<sentReq>{{H1, "100"}}));
    EXPECT_EQ(status(H1).Reason, "no reading from the chosen temperature sensor: running at 100%");
    // Back with a lower target: down from 100 at two points a second.
    EXPECT_EQ(passAt(T0 + 6s + 1ns, 40), "98");
    EXPECT_EQ(status(H1).Reason, "");
}

TEST_F(FanLoop, CurveWithoutATemperatureRunsAtFullFromTheFirstPass) {
    // A reading with an empty path id must not count as the sensor of an empty choice.
    temps[""] = 30;
    // No choice, a header that is reported but is not a temperature, and an id that nothing
    // reports. The five-second hold does not apply, since there was no earlier temperature to hold
    // on to.
    for (const std::string& sensor : {std::string(), H2, std::string("/nowhere/0")}) {
        fans::forgetFanRuns();
        save({{H1, curve(sensor)}});
        EXPECT_EQ(pass(T0), (std::vector<sentReq>{{H1, "100"}})) << sensor;
        EXPECT_EQ(status(H1).Reason, "no reading from the chosen temperature sensor: running at 100%");
    }
}

TEST_F(FanLoop, CurveSensorFoundByPathIdAndHeldAtTheMinimum) {
    save({{H1, curve("CPU/Temperatures/" + CPU, 30)}});
    EXPECT_EQ(passAt(T0, 45), "45");
    EXPECT_EQ(passAt(T0 + 1s, 10), "43");
    // The gap of 19 seconds counts as five, so 43 falls by 10 to 33. The passes after it give 31
    // and then 29, which the minimum lifts to 30.
    EXPECT_EQ(passAt(T0 + 20s, 10), "33");
    EXPECT_EQ(passAt(T0 + 21s, 10), "31");
    EXPECT_EQ(passAt(T0 + 22s, 10), "30");
    auto st = status(H1);
    EXPECT_EQ(st.Reason, "held at its minimum (30%)");
    EXPECT_EQ(st.Temp, 10);
}

TEST_F(FanLoop, CurveResumesFromItsLastDutyAfterAFixedSpell) {
    save({{H1, curve()}});
    EXPECT_EQ(passAt(T0, 80), "80");
    save({{H1, fixed(30)}});
    EXPECT_EQ(passAt(T0 + 1s, 80), "30");
    EXPECT_EQ(passAt(T0 + 2s, 80), "");
    save({{H1, curve()}});
    // The fall goes on from the curve's own 80, not from the fixed 30. It is 2 points, not 6,
    // because the time counts from the previous pass at T0 + 2s and not from the last curve pass.
    EXPECT_EQ(passAt(T0 + 3s, 40), "78");
}

TEST_F(FanLoop, SwitchingToBiosHandsBackOnceAndNeverDrivenHeadersAreLeftAlone) {
    save({{H1, fixed(50)}, {H2, fanSetting{}}});
    EXPECT_EQ(pass(T0), (std::vector<sentReq>{{H1, "50"}}));
    EXPECT_EQ(status(H2).Mode, "bios");
    // Applied is -1 while no duty of ours is in force. This header was not driven before, so BIOS
    // mode sends nothing for it.
    EXPECT_EQ(status(H2).Applied, -1);

    save({{H1, fanSetting{}}, {H2, fanSetting{}}});
    // While the monitor is not answering the hand-back waits.
    EXPECT_TRUE(pass(T0 + 1s, false).empty());
    EXPECT_EQ(status(H1).Applied, 50);
    refuse = "busy";
    // A refused hand-back leaves the header counted as driven at 50, so the next pass tries again.
    // Once accepted it is not repeated, not even after the five seconds that apply to a steady
    // duty.
    EXPECT_EQ(pass(T0 + 2s), (std::vector<sentReq>{{H1, ""}}));
    EXPECT_EQ(status(H1).Applied, 50);
    EXPECT_EQ(status(H1).Err, "busy");
    refuse.clear();
    EXPECT_EQ(pass(T0 + 3s), (std::vector<sentReq>{{H1, ""}}));
    auto st = status(H1);
    EXPECT_EQ(st.Applied, -1);
    EXPECT_EQ(st.Err, "");
    EXPECT_EQ(st.Target, 0);
    for (auto at : {4s, 10s, 20s}) EXPECT_TRUE(pass(T0 + at).empty());
}

TEST_F(FanLoop, UnreportedHeadersSendNothing) {
    save({{H1, fixed(50)}, {"/lpc/chip/0/control/9", fixed(60)}});
    EXPECT_EQ(pass(T0), (std::vector<sentReq>{{H1, "50"}}));
    const std::string notReported = "LibreHardwareMonitor is not reporting this header right now";
    auto missing = status("/lpc/chip/0/control/9");
    EXPECT_EQ(missing.Err, notReported);
    EXPECT_EQ(missing.Applied, -1);
    EXPECT_EQ(missing.Target, 0);
    // Without readings the repeat due after ten seconds is not sent. Target drops to 0, while
    // Applied keeps the last accepted duty.
    EXPECT_TRUE(pass(T0 + 10s, false).empty());
    auto down = status(H1);
    EXPECT_EQ(down.Err, notReported);
    EXPECT_EQ(down.Applied, 50);  // still in force in the monitor
    EXPECT_EQ(down.Target, 0);
}

TEST_F(FanLoop, RefusedRequestsAreRepeatedEveryPass) {
    save({{H1, fixed(50)}});
    refuse = "LibreHardwareMonitor refused the change: no such sensor";
    // A refused duty does not count as sent, so it goes out again after one second instead of
    // five. Target shows what was wanted and Applied stays -1 until a request is accepted.
    for (auto at : {0s, 1s, 2s}) {
        EXPECT_EQ(pass(T0 + at), (std::vector<sentReq>{{H1, "50"}}));
        auto st = status(H1);
        EXPECT_EQ(st.Err, refuse);
        EXPECT_EQ(st.Applied, -1);
        EXPECT_EQ(st.Target, 50);
    }
    refuse.clear();
    EXPECT_EQ(pass(T0 + 3s).size(), 1u);
    EXPECT_TRUE(pass(T0 + 4s).empty());
    EXPECT_EQ(status(H1).Err, "");
}

TEST_F(FanLoop, StatusListsExactlyTheConfiguredHeaders) {
    // No settings have been saved yet in this test, so the folder is made here for the status
    // file.
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(pass(T0).empty());
    EXPECT_EQ(zhtest::readText(file("fanstatus.json")), "{}");
    // Settings that cannot be parsed give the same empty status as no settings at all.
    zhtest::writeText(file("fans.json"), "not json");
    EXPECT_TRUE(pass(T0).empty());
    EXPECT_EQ(zhtest::readText(file("fanstatus.json")), "{}");
    save({{H2, fixed(40)}});
    pass(T0);
    // H1 is reported by the monitor but has no settings, so it is not listed. An empty reason,
    // error or temperature is left out of the JSON.
    EXPECT_EQ(zhtest::readText(file("fanstatus.json")),
              "{\"" + H2 + "\":{\"mode\":\"fixed\",\"target\":40,\"applied\":40,\"time\":1700000000}}");
}

// The panel reads fanstatus.json: it is rewritten when what it says changes, and otherwise
// only once a minute to bring the time of the pass up to date.
TEST_F(FanLoop, StatusIsRewrittenWhenItChangesAndEveryMinute) {
    save({{H1, fixed(50)}});
    pass(T0);
    EXPECT_EQ(status(H1).Time, 1700000000);
    pass(T0 + 1s);
    EXPECT_EQ(status(H1).Time, 1700000000);
    save({{H1, fixed(60)}});
    pass(T0 + 2s);
    EXPECT_EQ(status(H1).Target, 60);
    EXPECT_EQ(status(H1).Time, 1700000002);
    // The last write was at T0 + 2s, so 59 seconds have passed here and 60 at the next pass, which
    // is enough for a rewrite.
    pass(T0 + 61s);
    EXPECT_EQ(status(H1).Time, 1700000002);
    pass(T0 + 62s);
    EXPECT_EQ(status(H1).Time, 1700000062);
}

TEST_F(FanLoop, ReleaseHandsBackEveryDrivenHeaderOnce) {
    save({{H1, fixed(50)}, {H2, curve()}, {"/lpc/chip/0/control/7", fanSetting{}}});
    EXPECT_EQ(pass(T0).size(), 2u);
    // A header whose settings were removed by hand is still handed back.
    save({{H2, curve()}});
    // This pass does not hand H1 back although its settings are gone: the release below still
    // sends two requests. The third header was in BIOS mode and not driven, so it gets none.
    pass(T0 + 1s);
    sent.clear();
    refuse = "down";
    fans::releaseFans();
    EXPECT_EQ(sent.size(), 2u);  // failed: both still driven
    sent.clear();
    refuse.clear();
    // Both hand-backs failed before, so both are sent again. Once accepted, nothing is driven any
    // more and a further release sends nothing.
    fans::releaseFans();
    EXPECT_EQ(sent, (std::vector<sentReq>{{H1, ""}, {H2, ""}}));
    sent.clear();
    fans::releaseFans();
    EXPECT_TRUE(sent.empty());
}

}  // namespace
