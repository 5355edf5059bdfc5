// The curve model and the validation every setting passes: the worked examples of six-point
// curves, straight-line curves, clamping, defaults and reading the curve.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fans/curve.h"

namespace {

using fans::fanPoint;
using fans::fanSetting;
using pts = std::vector<fanPoint>;

// std::to_string prints six decimals, so a point reads like (30.000000,25.000000) in a failure
// message, and two values that differ by less than a millionth can look the same there although
// the matcher tells them apart.
std::string show(const pts& p) {
    std::string s;
    for (const auto& x : p) s += "(" + std::to_string(x.T) + "," + std::to_string(x.Pct) + ")";
    return s;
}

// The expected list serves as the matcher's description. Sizes are compared first, which keeps
// arg[i] in range. The values are then compared exactly, with no tolerance, so rounding to whole
// degrees and percents is part of what is tested.
MATCHER_P(PointsAre, want, show(want)) {
    if (arg.size() != want.size()) return false;
    for (size_t i = 0; i < want.size(); ++i)
        if (arg[i].T != want[i].T || arg[i].Pct != want[i].Pct) return false;
    return true;
}

// Both tables are written out here instead of being taken from the library. They are the expected
// result in two places, the fallback for too few points and the default settings, so a change to
// the built-in curves has to be repeated here.
const pts fanTable{{30, 25}, {40, 30}, {50, 40}, {60, 55}, {70, 70}, {85, 100}};
const pts pumpTable{{30, 50}, {36, 58}, {42, 67}, {48, 78}, {54, 89}, {60, 100}};

// Sixteen points kept in stored order, and a seventeenth that must be dropped before sorting
// (it would survive the thinning if it were kept).
const pts seventeen{{90, 95}, {20, 22}, {35, 30}, {100, 100}, {25, 23}, {50, 41}, {45, 38}, {60, 55}, {30, 27},
                    {70, 70}, {40, 33}, {55, 47}, {65, 62}, {75, 80}, {80, 85}, {85, 90}, {5, 0}};

struct cleanCase {
    const char* name;
    bool pump;
    pts in;
    bool linear;
    pts want;
};

TEST(CleanSetting, CurvesComeOutAsSixSortedPoints) {
    // In the first row the gap 30 to 90 is halved at (60,50). Its two halves are equal, so the
    // lower one is split first, at (45,35), then the upper one at (75,65). Four gaps of 15 remain
    // and the first gives 37.5 and 27.5, rounded to (38,28). The clamped row works the same way
    // from (0,0) and (110,100): 27.5 has become 28 by then, so 0 to 28 is the widest gap and its
    // middle is (14,13).
    const cleanCase cases[] = {
        {"widest gap halved, first of equal gaps first, 37.5 made 38", false, {{30, 20}, {90, 80}}, false,
         {{30, 20}, {38, 28}, {45, 35}, {60, 50}, {75, 65}, {90, 80}}},
        {"no gap over one degree: points appended above", false, {{50, 40}, {50, 60}}, false,
         {{50, 40}, {50, 60}, {51, 60}, {52, 60}, {53, 60}, {54, 60}}},
        {"straight line with the last point moved up", false, {{30, 20}, {32, 100}}, true,
         {{30, 20}, {31, 36}, {32, 52}, {33, 68}, {34, 84}, {35, 100}}},
        // Removing the points one at a time, measured afresh, keeps (75,80); measuring all
        // once would keep (25,23) instead.
        {"seventeen points: the last dropped, ten thinned", false, seventeen, false,
         {{20, 22}, {50, 41}, {70, 70}, {75, 80}, {90, 95}, {100, 100}}},
        {"one point: the fan table", false, {{40, 40}}, false, fanTable},
        {"no point on a pump: the pump table", true, {}, false, pumpTable},
        {"one point on a pump: the pump table", true, {{40, 40}}, false, pumpTable},
        {"out of range clamped, then sorted", false, {{130, 120}, {-10, -5}}, false,
         {{0, 0}, {14, 13}, {28, 25}, {55, 50}, {83, 75}, {110, 100}}},
        {"equal temperatures keep their order", false,
         {{60, 10}, {40, 1}, {60, 20}, {40, 2}, {50, 5}, {70, 30}}, false,
         {{40, 1}, {40, 2}, {50, 5}, {60, 10}, {60, 20}, {70, 30}}},
    };
    for (const auto& c : cases) {
        fanSetting s;
        s.Points = c.in;
        s.Linear = c.linear;
        // Only the points are compared. The row with equal temperatures already has six, so
        // nothing is added or thinned and it shows the sort alone, which must be stable.
        EXPECT_THAT(fans::cleanSetting(c.pump, s).Points, PointsAre(c.want)) << c.name;
    }
}

TEST(CleanSetting, ModeMinimumDutyAndName) {
    struct {
        const char* name;
        bool pump;
        std::string mode;
        double min, pct;
        std::string wantMode;
        double wantMin, wantPct;
    } cases[] = {
        {"curve kept", false, "curve", 20, 50, "curve", 20, 50},
        {"fixed kept", false, "fixed", 35, 50, "fixed", 35, 50},
        {"capital letter is not a mode", false, "Curve", 20, 50, "bios", 20, 50},
        {"empty mode", false, "", 20, 50, "bios", 20, 50},
        {"minimum 5 on a fan", false, "fixed", 5, 50, "fixed", 20, 50},
        {"minimum 5 on a pump", true, "fixed", 5, 50, "fixed", 20, 50},
        {"minimum 150", false, "fixed", 150, 50, "fixed", 100, 50},
        {"negative duty", false, "fixed", 20, -5, "fixed", 20, 0},
        {"duty over 100", false, "fixed", 20, 120, "fixed", 20, 100},
    };
    // The lower limit of 20 for the minimum duty is the same for fans and pumps. The 30 that a
    // pump gets in its default setting is a starting value, not a limit: a pump asked for 5 ends
    // at 20. The duty itself may go down to 0.
    for (const auto& c : cases) {
        fanSetting s;
        s.Mode = c.mode;
        s.Min = c.min;
        s.Pct = c.pct;
        auto out = fans::cleanSetting(c.pump, s);
        EXPECT_EQ(out.Mode, c.wantMode) << c.name;
        EXPECT_EQ(out.Min, c.wantMin) << c.name;
        EXPECT_EQ(out.Pct, c.wantPct) << c.name;
    }
}

TEST(CleanSetting, NamesAreCutToFortyBytesWithoutBreakingACharacter) {
    fanSetting s;
    s.Name = std::string(50, 'x');
    EXPECT_EQ(fans::cleanSetting(false, s).Name, std::string(40, 'x'));
    s.Name = std::string(40, 'y');
    EXPECT_EQ(fans::cleanSetting(false, s).Name, s.Name);
    // "ü" takes two bytes; the 40th byte is the first half of one and goes with it.
    s.Name = std::string(39, 'a') + "\xc3\xbc" + "bcd";
    EXPECT_EQ(fans::cleanSetting(false, s).Name, std::string(39, 'a'));
    // Here the two-byte character ends exactly at byte 40 and stays whole. The "bcd" needs its own
    // literal: b, c and d are hex digits, so written directly after \xbc they would be read as
    // part of that escape.
    s.Name = std::string(38, 'a') + "\xc3\xbc" + "bcd";
    EXPECT_EQ(fans::cleanSetting(false, s).Name, std::string(38, 'a') + "\xc3\xbc");
}

TEST(Linearize, MovesTheLastPointUpAndLinesUpTheInnerOnes) {
    // Only the first and last points matter; the inner ones are overwritten, temperatures
    // included. Six points on whole degrees need a span of at least 5, so the end moves from 32 to
    // 35 and each step is 80 / 5 = 16 percent. The second list is wide enough, keeps its end at 90
    // and gets steps of 14 degrees and 14 percent.
    pts p{{30, 20}, {30.5, 90}, {31, 0}, {31.5, 5}, {31.8, 70}, {32, 100}};
    fans::linearize(p);
    EXPECT_THAT(p, PointsAre(pts{{30, 20}, {31, 36}, {32, 52}, {33, 68}, {34, 84}, {35, 100}}));
    pts wide{{20, 30}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {90, 100}};
    fans::linearize(wide);
    EXPECT_THAT(wide, PointsAre(pts{{20, 30}, {34, 44}, {48, 58}, {62, 72}, {76, 86}, {90, 100}}));
}

TEST(CurveAt, InterpolatesBetweenPointsAndHoldsTheEnds) {
    const pts curve{{30, 20}, {40, 30}, {50, 60}, {60, 60}, {70, 80}, {80, 100}};
    struct {
        double t, want;
    } cases[] = {{-5, 20}, {30, 20}, {35, 25}, {40, 30}, {45, 45}, {55, 60}, {70, 80}, {79, 98}, {80, 100}, {95, 100}};
    // Between two points the duty is proportional: 79 lies nine tenths of the way from (70,80) to
    // (80,100), giving 80 + 0.9 * 20 = 98. Below 30 and above 80 the end values hold.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(fans::curveAt(curve, c.t), c.want) << c.t;
    // With no points there is nothing to interpolate, and the answer is full duty, not 0, so a
    // missing curve never stops a fan.
    EXPECT_EQ(fans::curveAt({}, 50), 100);
}

TEST(DefaultFanSetting, LeftToTheBoardWithFanOrPumpDefaults) {
    fans::fanHeader fan, pump;
    pump.Pump = true;
    auto f = fans::defaultFanSetting(fan);
    auto p = fans::defaultFanSetting(pump);
    EXPECT_EQ(f.Mode, "bios");
    EXPECT_EQ(f.Pct, 60);
    EXPECT_EQ(f.Min, 20);
    EXPECT_THAT(f.Points, PointsAre(fanTable));
    EXPECT_EQ(p.Min, 30);
    EXPECT_THAT(p.Points, PointsAre(pumpTable));
    EXPECT_TRUE(f.Sensor.empty() && f.Name.empty() && !f.Linear);
}

TEST(ReadingKey, SensorIdElsePathId) {
    sensors::reading r;
    r.id = "CPU/Temperatures/Core";
    EXPECT_EQ(fans::readingKey(r), "CPU/Temperatures/Core");
    // With both ids filled in, the sensor id wins; the path id counts only while sid is empty.
    r.sid = "/amdcpu/0/temperature/2";
    EXPECT_EQ(fans::readingKey(r), "/amdcpu/0/temperature/2");
}

}  // namespace
