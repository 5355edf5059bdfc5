// The automatic mapping: rules and ranks, junk, overrides, and real documents.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "sensors/mapping.h"
#include "util/fs.h"

namespace {

using sensors::reading;

reading R(std::string hw, std::string name, double v, std::string unit = "C", std::string path = "") {
    reading r;
    r.hw = std::move(hw);
    r.name = std::move(name);
    r.value = v;
    r.unit = unit;
    r.group = unit == "C" ? "temperature" : unit == "W" ? "power" : unit;
    r.path = path.empty() ? "Sensor/PC/X/G/" + r.name : path;
    return r;
}

class Mapping : public ::testing::Test {
protected:
    // The override table outlives a single test, so it is emptied before and after each one; a
    // leftover entry would replace the automatic value that the next test expects.
    void SetUp() override { sensors::loadOverrides({}); }
    void TearDown() override { sensors::loadOverrides({}); }
};

TEST_F(Mapping, RankBeatsValue) {
    // The hotter "Core Max" at 75 loses because "CPU Package" has the better rank; values are
    // compared only within one rank.
    auto m = sensors::mapReadings({R("cpu", "Core Max", 75), R("cpu", "CPU Package", 60)});
    EXPECT_EQ(m.at("CPU"), 60);
}

TEST_F(Mapping, RuleTable) {
    struct ruleCase {
        reading r;
        const char* key;  // nullptr: offers nothing
    };
    // Each row is mapped alone, so it shows whether a name is accepted and for which key, not how
    // it ranks. Near misses are listed on purpose: a lower-case "temperature #1" offers nothing,
    // watts count only for the gpu class, and a reading without a hardware class offers nothing.
    const ruleCase cases[] = {
        {R("cpu", "CPU Package", 50), "CPU"},
        {R("cpu", "Core (Tctl/Tdie)", 50), "CPU"},
        {R("cpu", "CPU Core #1", 50), "CPU"},
        {R("cpu", "L3 (CCD1)", 50), nullptr},
        {R("gpu", "GPU Hot Spot", 50), "GPUHOT"},
        {R("gpu", "GPU Memory Junction", 50), "GPUMEM"},
        {R("gpu", "GPU Core", 50), "GPU"},
        {R("gpu", "GPU", 50), "GPU"},
        {R("gpu", "Board", 50), nullptr},
        {R("gpu", "GPU Package", 120, "W"), "PWR"},
        {R("gpu", "GPU Power", 120, "W"), "PWR"},
        {R("gpu", "Fan", 120, "W"), nullptr},
        {R("cpu", "Package", 60, "W"), nullptr},
        {R("board", "Total", 60, "W"), nullptr},
        {R("ram", "DIMM #1", 36), "MEM"},
        {R("ram", "Memory", 36, "%"), nullptr},
        {R("disk", "Composite Temperature", 40), "DRV"},
        {R("disk", "Sensor 3", 40), "DRV"},
        {R("board", "VRM MOS", 40), "VRM"},
        {R("board", "CPU Vcore", 40), "VRM"},
        {R("board", "PCH", 40), "MB"},
        {R("board", "Temperature #1", 40), "MB"},
        {R("board", "temperature #1", 40), nullptr},
        {R("board", "CPU", 40), nullptr},
        {R("", "Temperature", 40), nullptr},
    };
    for (const auto& c : cases) {
        auto m = sensors::mapReadings({c.r});
        if (!c.key) {
            EXPECT_TRUE(m.empty()) << c.r.hw << " " << c.r.name;
            continue;
        }
        // Exactly one key must come out, which also makes it valid to dereference begin() below.
        ASSERT_EQ(m.size(), 1u) << c.r.name;
        EXPECT_EQ(m.begin()->first, c.key) << c.r.name;
        EXPECT_EQ(m.begin()->second, c.r.value);
    }
}

TEST_F(Mapping, HighestOfBestRank) {
    // "Sensor 2" at 70 is the hottest but ranks below "Composite", so the answer is the higher of
    // the two composites, 45.
    auto m = sensors::mapReadings({R("disk", "Sensor 3", 50), R("disk", "Composite", 38), R("disk", "Composite", 45),
                                   R("disk", "Sensor 2", 70)});
    EXPECT_EQ(m.at("DRV"), 45);
    // With no composite present the numbered sensors compete among themselves, and 50 beats 48.
    m = sensors::mapReadings({R("disk", "Sensor 3", 50), R("disk", "Sensor 2", 48)});
    EXPECT_EQ(m.at("DRV"), 50);
}

TEST_F(Mapping, FirstBoardTemperatureOneWins) {
    // This name breaks the highest-value rule: among several "Temperature #1" readings the first
    // in list order is kept, so 40 stands against 55.
    auto m = sensors::mapReadings({R("board", "Temperature #1", 40), R("board", "Temperature #1", 55)});
    EXPECT_EQ(m.at("MB"), 40);
    // A named board reading ranks better, before or after.
    m = sensors::mapReadings({R("board", "Temperature #1", 40), R("board", "Temperature #1", 55), R("board", "System", 33)});
    EXPECT_EQ(m.at("MB"), 33);
    m = sensors::mapReadings({R("board", "System", 33), R("board", "Temperature #1", 40)});
    EXPECT_EQ(m.at("MB"), 33);
}

TEST_F(Mapping, GpuMemoryIsNeverGpu) {
    // Both names begin with "GPU", yet the hotter memory value of 80 must not end up under the GPU
    // key.
    auto m = sensors::mapReadings({R("gpu", "GPU Memory Junction", 80), R("gpu", "GPU Core", 60)});
    EXPECT_EQ(m.at("GPUMEM"), 80);
    EXPECT_EQ(m.at("GPU"), 60);
}

TEST_F(Mapping, Junk) {
    struct junkCase {
        reading r;
        bool junk;
    };
    // A Celsius value is kept when above 0 and at most 150: 150 passes, 150.5 and 0 do not. Names
    // that describe limits, distances or resolutions are junk even with a plausible value. Neither
    // test applies to other units, so a "Power Limit" of 500 W and a load of 0 % stay.
    const junkCase cases[] = {
        {R("cpu", "CPU Package", 150), false},
        {R("cpu", "CPU Package", 150.5), true},
        {R("cpu", "CPU Package", 0), true},
        {R("cpu", "CPU Package", -0.5), true},
        {R("cpu", "CPU Package", 255), true},
        {R("cpu", "Core Distance to TjMax", 40), true},
        {R("ram", "Temperature Sensor Resolution", 0.3), true},
        {R("ram", "Thermal Sensor High Limit", 55), true},
        {R("gpu", "GPU Warning Temperature", 90), true},
        {R("gpu", "Critical Temperature", 90), true},
        {R("cpu", "TjMax", 90), true},
        {R("ram", "Thermal Sensor", 30), true},
        {R("cpu", "Power Limit", 500, "W"), false},
        {R("cpu", "Load", 0, "%"), false},
        {R("board", "Fan", 98.6, "F"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(sensors::junk(c.r), c.junk) << c.r.name << " " << c.r.value;

    // When every candidate is junk the key is absent altogether, rather than present with a zero.
    auto m = sensors::mapReadings({R("cpu", "CPU Package", 255), R("cpu", "CPU Package", 0)});
    EXPECT_TRUE(m.empty());
}

class Overrides : public Mapping {
protected:
    std::string dir;
    void SetUp() override {
        // The base versions are called explicitly since these overrides replace them; without the
        // calls the override table would carry over between tests.
        Mapping::SetUp();
        dir = (std::filesystem::temp_directory_path() / ("zh-ovr-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                                        std::to_string(reinterpret_cast<uintptr_t>(this))))
                  .string();
        std::filesystem::create_directories(dir);
    }
    void TearDown() override {
        Mapping::TearDown();
        std::filesystem::remove_all(dir);
    }
    std::string write(const std::string& name, const std::string& text) {
        std::string p = (std::filesystem::path(dir) / name).string();
        // Binary mode keeps the \r\n sequences exactly as the test spells them. The temporary
        // stream closes at the end of the statement, so the file is complete before loadOverrides
        // opens it.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
};

TEST_F(Overrides, FileFormat) {
    std::string p = write("sensors.ini",
                          "# comment\r\n; another = x\r\n\r\n  cpu = Temperatures/CPU Package \r\nMB=\nnoequals\n"
                          "gpu = first\ngpu = Temperatures/GPU Core\nfoo = a=b\n");
    // The missing file is skipped, the first readable one is used and its path returned. Files are
    // not merged, which is why VRM from other.ini must not show up below.
    EXPECT_EQ(sensors::loadOverrides({dir + "/missing.ini", p, write("other.ini", "VRM = x")}), p);
    const auto& t = sensors::overrides();
    // Three entries remain: the empty MB and the line without an equals sign are dropped, and the
    // second gpu line replaces the first. Keys are stored in upper case and values in lower case,
    // trimmed, with the split at the first equals sign so that "a=b" survives.
    EXPECT_EQ(t.size(), 3u);
    EXPECT_EQ(t.at("CPU"), "temperatures/cpu package");
    EXPECT_EQ(t.at("GPU"), "temperatures/gpu core");
    EXPECT_EQ(t.at("FOO"), "a=b");
    EXPECT_FALSE(t.contains("MB"));
    EXPECT_FALSE(t.contains("VRM"));
}

TEST_F(Overrides, ReadableFileWithoutLinesStillWins) {
    std::string empty = write("a.ini", "# nothing\n");
    std::string other = write("b.ini", "CPU = x\n");
    // Being readable is enough to win, even with no entries, so b.ini is not consulted and the
    // table stays empty.
    EXPECT_EQ(sensors::loadOverrides({empty, other}), empty);
    EXPECT_TRUE(sensors::overrides().empty());
    EXPECT_EQ(sensors::loadOverrides({dir + "/none.ini"}), "");
}

TEST_F(Overrides, ReplaceAutomaticValues) {
    sensors::loadOverrides({write("s.ini", "cpu = Temperatures/CPU Package\nMB = nothing/matches\nDRV = Temperatures/Hot\n")});
    auto m = sensors::mapReadings({
        R("cpu", "Core Max", 75, "C", "Sensor/PC/Ryzen/Temperatures/Core Max"),
        R("cpu", "CPU Package", 0, "C", "Sensor/PC/Ryzen/Temperatures/CPU Package"),      // junk: passed over
        R("board", "CPU Package", 61, "C", "Sensor/PC/Board/TEMPERATURES/cpu package"),  // first that fits
        R("board", "CPU Package", 62, "C", "Sensor/PC/Chip/Temperatures/CPU Package"),
        R("board", "System", 33, "C"),
        R("", "Hot", 99, "C", "Sensor/PC/Disk/Temperatures/Hot"),
    });
    // The pattern is compared with the path regardless of case and hardware class. The reading at
    // 0 is junk, so the board reading of 61 is the first that fits; the later 62 is not preferred
    // for being higher.
    EXPECT_EQ(m.at("CPU"), 61);
    EXPECT_EQ(m.at("MB"), 33);  // an override without a match leaves the automatic value
    EXPECT_EQ(m.at("DRV"), 99);
}

// The reader loop maps a list of one shape tick after tick: which readings may serve is kept,
// the values decide each time, and a new override table is used at once.
TEST_F(Overrides, AListOfOneShapeIsMappedFromItsValues) {
    sensors::loadOverrides({write("s.ini", "cpu = Temperatures/CPU Package\n")});
    std::vector<reading> list = {
        R("cpu", "Core Max", 75, "C", "Sensor/PC/Ryzen/Temperatures/Core Max"),
        R("cpu", "CPU Package", 60, "C", "Sensor/PC/Ryzen/Temperatures/CPU Package"),
        R("board", "CPU Package", 61, "C", "Sensor/PC/Board/Temperatures/CPU Package"),
        R("board", "System", 33, "C"),
        R("board", "Chipset", 35, "C"),
        R("gpu", "GPU Core", 50, "C"),
        R("gpu", "GPU Power", 120, "W"),
        R("disk", "Temperature Limit", 70, "C"),
    };
    // The same number goes with every call because only values change between ticks; names, units
    // and paths of the list stay as they are.
    const uint64_t shape = 4242;
    // Values of each tick, in list order: in range, out of range (junk for that tick) and back.
    const std::vector<std::vector<double>> ticks = {
        {75, 60, 61, 33, 35, 50, 120, 70},
        {75, 0, 61, 36, 35, 151, 0, 70},
        {-1, 200, 0, 30, 31, 49, 90, 71},
        {80, 62, 63, 34, 34, 52, 130, 72},
    };
    // The first round runs with the cpu override from s.ini, the second with the table from
    // s2.ini, while the shape number stays the same. Choices remembered from the first table would
    // therefore show up as a mismatch in the second round.
    for (int round = 0; round < 2; ++round) {
        for (size_t t = 0; t < ticks.size(); ++t) {
            for (size_t i = 0; i < list.size(); ++i) list[i].value = ticks[t][i];
            // The call without a shape serves as the reference. In the second tick, for example,
            // the pinned reading is 0 and both calls must fall through to 61.
            EXPECT_EQ(sensors::mapReadings(list, shape), sensors::mapReadings(list)) << "round " << round << ", tick " << t;
        }
        // Another table: the next tick pins the key to another reading.
        sensors::loadOverrides({write("s2.ini", "CPU = Board/Temperatures/CPU Package\nMB = chipset\n")});
    }
    // The list still holds the last tick. CPU is now pinned to the Board reading of 63, so
    // changing the Ryzen package value must have no effect.
    list[1].value = 60;
    EXPECT_EQ(sensors::mapReadings(list, shape).at("CPU"), 63);
    EXPECT_EQ(sensors::mapReadings(list, shape).at("MB"), 34);
}

struct fixtureExpect {
    const char* file;
    std::vector<std::pair<const char*, double>> keys;  // every key the mapping holds
};

// Values read from the documents by hand: the sensor each key must come from.
TEST(MappingFixtures, RealDocuments) {
    const fixtureExpect cases[] = {
        // CPU "Package" 39.4 beats Tctl/Tdie 40.0 by rank; board "System" 39.5 and "PCH" 42.0
        // share a rank, so the higher; "M2_1" at 0 is junk; GPU "GPU Package" 10.9 W.
        {"lhm-0.9.4-amd7800x3d-rtx4080super-b650m-nct6687d-de.json",
         {{"CPU", 39.4}, {"GPU", 27}, {"GPUHOT", 35.3}, {"MB", 42}, {"PWR", 10.9}, {"VRM", 33}}},
        // Drive: "Temperature #1" 45.9 beats "Composite Temperature" 38 at the same rank, the
        // warning and critical limits are junk; memory: DIMM #1 36.8, its limits (55, 85) junk.
        {"lhm-0.9.6-amd7800x3d-rtx4080super-nct6687d-quadro-nvme-de.json",
         {{"CPU", 49.4}, {"DRV", 45.9}, {"GPU", 44}, {"GPUHOT", 52.2}, {"GPUMEM", 42}, {"MB", 39.5}, {"MEM", 36.8},
          {"PWR", 139.8}, {"VRM", 35}}},
        {"ohm-i7-7700-gtx1080-z270-en-dot-HAedited.json", {{"CPU", 31}, {"DRV", 30}, {"GPU", 39}}},
    };
    for (const auto& c : cases) {
        auto text = util::readFile(std::string(ZH_FIXTURES_DIR) + "/lhm/" + c.file);
        ASSERT_TRUE(text.has_value()) << c.file;
        auto rs = sensors::readTree(*text);
        ASSERT_TRUE(rs.has_value()) << c.file << ": " << rs.error();
        auto m = sensors::mapReadings(*rs);
        // Equal sizes together with the lookup of each listed key rule out extra keys, so a sensor
        // wrongly mapped to a key left out above also fails here.
        ASSERT_EQ(m.size(), c.keys.size()) << c.file;
        for (const auto& [key, v] : c.keys) EXPECT_NEAR(m.at(key), v, 1e-9) << c.file << " " << key;
    }
}

}  // namespace
