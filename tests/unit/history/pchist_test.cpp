// The PC sensor history: what is recorded from the readings and the saved layouts, how rows
// and series age out, and the file it is kept in.
#include "history/pchist.h"

#include <gtest/gtest.h>

#include <cmath>

#include "../settings/settings_env.h"
#include "chart_open.h"
#include "history/pchist_file.h"
#include "tiles/config.h"

namespace {

using namespace std::chrono_literals;
using history::pcHist;
using history::pcTile;

sensors::reading load(std::string hw, std::string name, double v, std::string grp = "Load",
                      std::string unit = "%") {
    sensors::reading r;
    r.hw = std::move(hw);
    r.name = std::move(name);
    r.unit = std::move(unit);
    r.grp = std::move(grp);
    r.group = "%";
    r.value = v;
    r.id = r.hw + "/" + r.grp + "/" + r.name;
    return r;
}

sensors::reading temp(std::string id, double v) {
    sensors::reading r;
    r.hw = "cpu";
    r.name = id;
    r.unit = "C";
    r.group = "temperature";
    r.grp = "Temperatures";
    r.value = v;
    r.id = std::move(id);
    return r;
}

pcTile tile(int slot, std::string sensor, std::string label, std::string unit, bool has, double v,
            std::string valUnit = "") {
    pcTile t;
    t.Slot = slot;
    t.S.Enabled = true;
    t.S.Sensor = std::move(sensor);
    t.S.Label = std::move(label);
    t.S.Unit = std::move(unit);
    t.V = tiles::SlotVal{has, v, std::move(valUnit)};
    return t;
}

std::vector<std::string> keys(const pcHist& h) {
    std::vector<std::string> out;
    for (const auto& s : h.Series) out.push_back(s.Key);
    return out;
}

tiles::Config layout(std::vector<std::pair<std::string, std::string>> slots) {
    tiles::Config c{};
    for (size_t i = 0; i < slots.size(); ++i) {
        c.Slots[i].Enabled = !slots[i].first.empty();
        c.Slots[i].Sensor = slots[i].first;
        c.Slots[i].Label = slots[i].second;
    }
    return c;
}

util::SysTime at(long long ms) { return util::SysTime(std::chrono::milliseconds(ms)); }

// Rows as the file keeps them: NaN written as "nan", so two histories compare as text.
std::vector<std::string> rowsOf(const pcHist& h) {
    std::vector<std::string> out;
    for (const auto& r : h.rows) {
        std::string line = std::to_string(r.T);
        for (double v : r.V) line += "," + (std::isnan(v) ? std::string("nan") : std::to_string(v));
        out.push_back(line);
    }
    return out;
}

// The reader loop records from a plan while the readings keep their shape and the layouts
// stay: tick after tick, whatever the values, the history is the one recorded whole every time.
TEST(PCRecordRow, APlannedRowIsTheRowRecordedWhole) {
    std::vector<sensors::reading> rs = {load("cpu", "CPU Total", 30), load("gpu", "GPU Core", 40),
                                        temp("cpu/Temperatures/Core", 55), temp("cpu/Temperatures/CPU Package", 60)};
    rs.back().name = "CPU Package";
    auto layouts = std::make_shared<const std::vector<tiles::Config>>(std::vector<tiles::Config>{
        layout({{"auto:CPU", "CPU"}, {"cpu/Temperatures/Core", "CORE"}, {"gone/sensor", "GONE"}, {"auto:GPU", ""}}),
        layout({{"cpu/Temperatures/Core", "CORE"}, {"cpu/Temperatures/Core", ""}, {"auto:", "NO KEY"}})});
    pcHist whole, planned;
    history::rowPlan noPlan, plan;
    const uint64_t shape = 99;
    long long t = 1'700'000'000'000;
    // Each tick's values in list order; a temperature out of range leaves "auto:CPU" unmapped.
    const std::vector<std::vector<double>> ticks = {{30, 40, 55, 60}, {31, 0, 56, 0}, {32, 41, 57, 200}, {33, 42, 58, 61}};
    const auto record = [&](const history::Layouts& ls, long long step) {
        for (const auto& values : ticks) {
            for (size_t i = 0; i < rs.size(); ++i) rs[i].value = values[i];
            t += step;
            history::recordRow(whole, noPlan, rs, 0, ls, nullptr, at(t));
            history::recordRow(planned, plan, rs, shape, ls, nullptr, at(t));
        }
    };
    record(layouts, 1000);
    record(layouts, 500);  // every other tick too early for a row
    // Another list of layouts: a tile more, from the same readings.
    layouts = std::make_shared<const std::vector<tiles::Config>>(std::vector<tiles::Config>{
        layout({{"auto:CPU", "CPU"}, {"cpu/Temperatures/CPU Package", "PKG"}})});
    record(layouts, 1000);
    EXPECT_EQ(keys(planned), keys(whole));
    EXPECT_EQ(rowsOf(planned), rowsOf(whole));
    EXPECT_EQ(planned.rows.size(), 10u);
    EXPECT_EQ(plan.shape, shape);  // the last rows came from the plan
}

TEST(PCFindLoad, PrefersTheNamedReadingsInOrder) {
    const std::vector<sensors::reading> rs = {
        load("gpu", "GPU Memory", 1),   load("gpu", "d3d 3d", 2),     load("gpu", "GPU Core", 3, "Other"),
        load("gpu", "GPU Core", 4, "Load", "W"), load("cpu", "CPU Core #1", 5), load("cpu", "cpu total", 6, "LOAD"),
    };
    EXPECT_EQ(history::findLoad(rs, "gpu", {"GPU Core", "D3D 3D"})->value, 2);
    EXPECT_EQ(history::findLoad(rs, "cpu", {"CPU Total"})->value, 6);
    // Neither name: the first load of the class.
    EXPECT_EQ(history::findLoad(rs, "gpu", {"Video Engine"})->value, 1);
    EXPECT_EQ(history::findLoad(rs, "GPU", {"GPU Core"}), nullptr);  // the class is exact
    EXPECT_EQ(history::findLoad({}, "cpu", {"CPU Total"}), nullptr);

    auto loads = history::alwaysTiles(rs);
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_EQ(loads[0].S.Sensor, "load:CPU");
    EXPECT_EQ(loads[0].S.Label, "CPU LOAD");
    EXPECT_EQ(loads[0].V.Val, 6);
    EXPECT_EQ(loads[1].S.Sensor, "load:GPU");
    EXPECT_EQ(loads[1].S.Label, "GPU LOAD");
    EXPECT_EQ(loads[1].Slot, -1);
}

TEST(PCRecordTiles, NamesSeriesAndWritesOneRowPer900ms) {
    pcHist h;
    history::recordTiles(h,
                         {tile(-1, "load:CPU", "CPU LOAD", "%", true, 12.5, "%"),
                          tile(0, "auto:CPU", " CPU ", "", true, 45.25, "C"),
                          tile(3, "cpu/Temperatures/Core", "", "c", false, 0),
                          tile(4, "gpu/Power", "GPU W", "", true, 180, "W")},
                         at(1'000'000));
    ASSERT_EQ(keys(h), (std::vector<std::string>{"load:CPU|CPU LOAD", "auto:CPU|CPU", "cpu/Temperatures/Core|Tile 4",
                                                 "gpu/Power|GPU W"}));
    EXPECT_EQ(h.Series[1].Label, "CPU");
    EXPECT_EQ(h.Series[1].Unit, "°C");
    EXPECT_EQ(h.Series[2].Label, "Tile 4");
    EXPECT_EQ(h.Series[2].Unit, "°C");
    EXPECT_EQ(h.Series[2].Slot, 3);
    EXPECT_EQ(h.Series[0].Unit, "%");
    EXPECT_EQ(h.Series[3].Unit, "W");
    ASSERT_EQ(h.rows.size(), 1u);
    EXPECT_EQ(h.rows[0].T, 1'000'000);
    EXPECT_TRUE(std::isnan(h.rows[0].V[2]));
    EXPECT_TRUE(h.dirty);

    // 500 ms later: no row; 900 ms after the first: a row. A new series is appended, never
    // reordered; a moved tile changes its slot. The untitled tile, no longer recorded and
    // without a single value, goes at once and the revision rises.
    history::recordTiles(h, {tile(5, "auto:CPU", "CPU", "", true, 46, "C")}, at(1'000'500));
    EXPECT_EQ(h.rows.size(), 1u);
    history::recordTiles(h,
                         {tile(0, "auto:GPU", "GPU", "", true, 50, "C"), tile(6, "auto:CPU", "CPU", "", true, 46, "C")},
                         at(1'000'900));
    ASSERT_EQ(h.rows.size(), 2u);
    EXPECT_EQ(keys(h), (std::vector<std::string>{"load:CPU|CPU LOAD", "auto:CPU|CPU", "gpu/Power|GPU W", "auto:GPU|GPU"}));
    EXPECT_EQ(h.Rev, 1);
    EXPECT_EQ(h.Series[1].Slot, 6);
    ASSERT_EQ(h.rows[1].V.size(), 4u);
    EXPECT_EQ(h.rows[1].V[1], 46);
    EXPECT_EQ(h.rows[1].V[3], 50);
    EXPECT_TRUE(std::isnan(h.rows[1].V[0]));
    // The rebuilt rows hold every staying series, no reading where a row was shorter.
    ASSERT_EQ(h.rows[0].V.size(), 4u);
    EXPECT_EQ(std::vector<double>(h.rows[0].V.begin(), h.rows[0].V.begin() + 3), (std::vector<double>{12.5, 45.25, 180}));
    EXPECT_TRUE(std::isnan(h.rows[0].V[3]));
}

TEST(PCTrim, SeriesWithoutValuesGoAfterAnHourAndTheRevisionRises) {
    pcHist h;
    const long long t0 = 10'000'000;
    history::recordTiles(h, {tile(0, "a", "A", "", true, 1), tile(1, "b", "B", "", true, 2)}, at(t0));
    // Tile "b" is removed from the layout: its values stay for an hour.
    long long t = t0;
    for (; t < t0 + 3'600'000; t += 60'000) history::recordTiles(h, {tile(0, "a", "A", "", true, 1)}, at(t + 60'000));
    EXPECT_EQ(keys(h), (std::vector<std::string>{"a|A", "b|B"}));
    EXPECT_EQ(h.Rev, 0);
    history::recordTiles(h, {tile(0, "a", "A", "", true, 1)}, at(t0 + 3'600'001 + 60'000));
    EXPECT_EQ(keys(h), (std::vector<std::string>{"a|A"}));
    EXPECT_EQ(h.Rev, 1);
    for (const auto& r : h.rows) {
        EXPECT_EQ(r.V.size(), 1u);
        EXPECT_GE(r.T, t0 + 60'001);
    }
    // A recorded series without any value stays.
    history::recordTiles(h, {tile(0, "a", "A", "", true, 1), tile(2, "c", "C", "", false, 0)}, at(t0 + 4'000'000));
    history::trim(h, at(t0 + 4'000'000));
    EXPECT_EQ(keys(h), (std::vector<std::string>{"a|A", "c|C"}));
}

TEST(PCFormat, ValuesRoundToThreeDecimals) {
    const std::pair<double, const char*> cases[] = {
        {45.0, "45"}, {45.12345, "45.123"}, {45.1255, "45.126"}, {0.1, "0.1"}, {-2.5, "-2.5"},
        {-0.0005, "-0.001"}, {0.0004, "0"}, {1234567.891, "1234567.891"}, {100, "100"},
    };
    for (const auto& [v, want] : cases) EXPECT_EQ(history::fmtNum(v), want) << v;
}

// The file's rows are kept as text from one save to the next; a series added or dropped since
// must show in every row as it would in a history written for the first time.
TEST(PCFormat, KeptRowLinesFollowTheSeries) {
    auto fresh = [](pcHist h) {
        for (auto& r : h.rows) r.line.clear();
        return history::pcHistText(h);
    };
    pcHist h;
    const long long t0 = 10'000'000;
    history::recordTiles(h, {tile(0, "a", "A", "", true, 1.5), tile(1, "b", "B", "", true, 2)}, at(t0));
    (void)history::pcHistText(h);
    history::recordTiles(h, {tile(0, "a", "A", "", true, 1), tile(2, "c", "C", "", true, 3)}, at(t0 + 900));
    const std::string text = history::pcHistText(h);
    EXPECT_EQ(text, fresh(h));
    EXPECT_NE(text.find("\n10000000,1.5,2,\n10000900,1,,3\n"), std::string::npos) << text;
    // An hour on, "b" has no value left and goes: the rows lose its column.
    history::recordTiles(h, {tile(0, "a", "A", "", true, 1), tile(2, "c", "C", "", true, 3)}, at(t0 + 3'600'500));
    ASSERT_EQ(keys(h), (std::vector<std::string>{"a|A", "c|C"}));
    EXPECT_EQ(history::pcHistText(h), fresh(h));
    EXPECT_NE(history::pcHistText(h).find("\n10000900,1,3\n"), std::string::npos);
}

class PCHistFile : public zhtest::SettingsTest {};

TEST_F(PCHistFile, SavesEveryTwoSecondsWhileAChartIsOpenAndLoadsWithTheNextRevision) {
    zhtest::openChartAt(at(1'700'000'001'000));
    pcHist h;
    h.Rev = 6;
    history::recordTiles(h, {tile(-1, "load:CPU", "CPU LOAD", "%", true, 12.5, "%"),
                             tile(2, "x<&>", "T", "", false, 0)},
                         at(1'700'000'000'000));
    history::recordTiles(h, {tile(-1, "load:CPU", "CPU LOAD", "%", true, 45.12345, "%"),
                             tile(2, "x<&>", "T", "", true, 7, "V")},
                         at(1'700'000'001'000));
    const auto now = at(1'700'000'001'000);
    history::save(h, "pc", now);
    const std::string want =
        "#meta {\"rev\":6,\"series\":[{\"key\":\"load:CPU|CPU LOAD\",\"label\":\"CPU LOAD\",\"unit\":\"%\","
        "\"sensor\":\"load:CPU\",\"slot\":-1},{\"key\":\"x\\u003c\\u0026\\u003e|T\",\"label\":\"T\",\"unit\":\"V\","
        "\"sensor\":\"x\\u003c\\u0026\\u003e\",\"slot\":2}]}\n"
        "1700000000000,12.5,\n"
        "1700000001000,45.123,7\n";
    EXPECT_EQ(zhtest::readText(file("pchist-pc.txt")), want);
    EXPECT_FALSE(std::filesystem::exists(file("pchist-pc.txt.tmp")));

    history::recordTiles(h, {tile(-1, "load:CPU", "CPU LOAD", "%", true, 1, "%")}, at(1'700'000'002'000));
    history::save(h, "pc", at(1'700'000'002'999));
    EXPECT_EQ(zhtest::readText(file("pchist-pc.txt")), want) << "saved too soon";
    history::save(h, "pc", at(1'700'000'003'000));
    EXPECT_NE(zhtest::readText(file("pchist-pc.txt")), want);

    // Read back at once: the next revision, the rows, a clean history.
    auto back = history::loadPCHist("pc", at(1'700'000'003'000));
    EXPECT_EQ(back.Rev, 7);
    EXPECT_EQ(keys(back), keys(h));
    ASSERT_EQ(back.rows.size(), 3u);
    EXPECT_EQ(back.rows[1].V[0], 45.123);
    EXPECT_TRUE(std::isnan(back.rows[0].V[1]));
    EXPECT_FALSE(back.dirty);
    EXPECT_TRUE(back.active.empty());
}

// The reader saves at most every 2 seconds; a clean stop saves the rows recorded since, so the
// file holds every recorded second.
TEST_F(PCHistFile, StopSavesTheRowsSinceTheLastSave) {
    const std::vector<sensors::reading> rs = {load("cpu", "CPU Total", 30)};
    const long long t0 = 1'700'000'000'000;
    const auto rowsInFile = [&] { return history::loadPCHist("pc", at(t0 + 1000)).rows.size(); };
    history::recordPCSensors(rs, true, at(t0));
    history::recordPCSensors(rs, true, at(t0 + 1000));
    EXPECT_EQ(rowsInFile(), 1u);
    history::saveHistoriesOnStop(at(t0 + 1000));
    EXPECT_EQ(rowsInFile(), 2u);
}

TEST_F(PCHistFile, LoadSkipsBadLinesAndDropsWhatIsOlderThanAnHour) {
    const long long now = 1'700'003'600'001;
    zhtest::writeText(file("pchist-pc.txt"),
                      "#meta {\"rev\":2,\"series\":[{\"key\":\"a|A\",\"label\":\"A\",\"unit\":\"\",\"sensor\":\"a\","
                      "\"slot\":0},{\"key\":\"b|B\",\"label\":\"B\",\"unit\":\"\",\"sensor\":\"b\",\"slot\":1}]}\n"
                      "1700000000000,1,5\n"  // older than an hour: the only values of "b"
                      "oops,1,2\n"
                      "1700003000000,2,x\n"
                      "1700003001000\n");
    auto h = history::loadPCHist("pc", util::SysTime(std::chrono::milliseconds(now)));
    EXPECT_EQ(keys(h), (std::vector<std::string>{"a|A"}));
    EXPECT_EQ(h.Rev, 4);  // one for the start, one for the series that went
    ASSERT_EQ(h.rows.size(), 2u);
    EXPECT_EQ(h.rows[0].V, (std::vector<double>{2}));
    EXPECT_TRUE(std::isnan(h.rows[1].V[0]));

    for (const char* bad : {"", "#meta {\"rev\":\"x\"}\n", "#meta [1]\n", "1,2\n", "#meta {\"series\":[{\"slot\":\"x\"}]}\n"}) {
        zhtest::writeText(file("pchist-pc.txt"), bad);
        auto empty = history::loadPCHist("pc", util::SysTime(std::chrono::milliseconds(now)));
        EXPECT_TRUE(empty.Series.empty() && empty.rows.empty()) << bad;
        EXPECT_EQ(empty.Rev, 0) << bad;
    }
}

TEST_F(PCHistFile, RecordsEveryDistinctTileOfEverySavedLayout) {
    zhtest::FakeClock clock;
    ASSERT_TRUE(tiles::saveConfigTo(util::pathString(file("config.json")),
                                    layout({{"auto:CPU", " CPU "}, {"cpu/Temperatures/Core", "CORE"}})));
    ASSERT_TRUE(tiles::saveConfigFor("SN-B", layout({{"cpu/Temperatures/Core", "CORE"}, {"cpu/Temperatures/Core", "HOT"},
                                                     {"", "OFF"}, {"cpu/Temperatures/Core", ""}})));
    ASSERT_TRUE(tiles::saveConfigFor("SN-A", layout({{"auto:CPU", "CPU"}})));
    zhtest::writeText(file("config-broken.json"), "{");
    const std::vector<sensors::reading> rs = {load("cpu", "CPU Total", 30), temp("cpu/Temperatures/Core", 55)};

    auto layouts = *history::allLayouts();
    EXPECT_EQ(layouts.size(), 3u);  // the general one, then config-SN-A, config-SN-B

    std::vector<std::string> got;
    for (const auto& t : history::pcTilesFor(rs)) got.push_back(t.S.Sensor + "|" + t.S.Label + "@" + std::to_string(t.Slot));
    EXPECT_EQ(got, (std::vector<std::string>{"load:CPU|CPU LOAD@-1", "auto:CPU|CPU@0", "cpu/Temperatures/Core|CORE@1",
                                             "cpu/Temperatures/Core|HOT@1", "cpu/Temperatures/Core|@3"}));

    // Layouts are kept between calls and their files looked at again after two seconds: a save
    // right after the last one (within one step of the file clock), a repaired file and a
    // removed one all show then.
    ASSERT_TRUE(tiles::saveConfigFor("SN-A", layout({{"auto:GPU", "GPU"}})));
    zhtest::writeText(file("config-broken.json"), R"({"slots":[{"enabled":true,"sensor":"x","label":"X"}]})");
    std::filesystem::remove(file("config-SN-B.json"));
    EXPECT_EQ(history::allLayouts()->size(), 3u);
    util::sleepFor(2s);
    std::vector<std::string> sensors;
    for (const auto& l : *history::allLayouts()) sensors.push_back(l.Slots[0].Sensor);
    EXPECT_EQ(sensors, (std::vector<std::string>{"auto:CPU", "auto:GPU", "x"}));

    // A display's first own layout: the folder is listed again within a few seconds.
    ASSERT_TRUE(tiles::saveConfigFor("SN-C", layout({{"auto:MB", "MB"}})));
    EXPECT_EQ(history::allLayouts()->size(), 3u);
    util::sleepFor(5s);
    sensors.clear();
    for (const auto& l : *history::allLayouts()) sensors.push_back(l.Slots[0].Sensor);
    EXPECT_EQ(sensors, (std::vector<std::string>{"auto:CPU", "auto:GPU", "auto:MB", "x"}));

    // Settled files that did not change give the list made last time; a save makes a new one.
    for (const auto& e : std::filesystem::directory_iterator(dir))
        zhtest::setModTime(e.path(), util::now() - 1min);
    util::sleepFor(2s);
    const auto settled = history::allLayouts();
    util::sleepFor(2s);
    EXPECT_EQ(history::allLayouts(), settled);
    ASSERT_TRUE(tiles::saveConfigFor("SN-A", layout({{"auto:VRM", "VRM"}})));
    util::sleepFor(2s);
    const auto saved = history::allLayouts();
    EXPECT_NE(saved, settled);
    EXPECT_EQ(saved->at(1).Slots[0].Sensor, "auto:VRM");

    // Without a shared layout the default one stands first, and the list still serves again.
    std::filesystem::remove(file("config.json"));
    for (const auto& e : std::filesystem::directory_iterator(dir))
        zhtest::setModTime(e.path(), util::now() - 1min);
    util::sleepFor(2s);
    const auto withoutShared = history::allLayouts();
    EXPECT_EQ(withoutShared->front().Slots[0].Sensor, tiles::defaultConfig().Slots[0].Sensor);
    util::sleepFor(2s);
    EXPECT_EQ(history::allLayouts(), withoutShared);
}

}  // namespace
