// Tile evaluation and the "#SC", "#SV" and "#SI" lines, as the display reads them.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tiles/lines.h"
#include "util/fs.h"

namespace {

using sensors::reading;
using tiles::Config;

// Builds one reading by hand. The group follows from the unit: "C" gives "temperature", "W" gives
// "power", and another unit such as "V" stands as its own group.
reading R(std::string hw, std::string name, double v, std::string unit, std::string id) {
    reading r;
    r.hw = std::move(hw);
    r.name = std::move(name);
    r.value = v;
    // Copied rather than moved, since the next line still compares unit.
    r.unit = unit;
    r.group = unit == "C" ? "temperature" : unit == "W" ? "power" : unit;
    r.id = std::move(id);
    // Reads r.id and not id, because id was moved from on the line before.
    r.path = "Sensor/PC/" + r.id;
    return r;
}

// One CPU reading feeds the nine default tiles. Tiles without a reading still print their unit and
// limit in "#SC", and in "#SV" they keep their number with nothing after the equals sign.
TEST(Lines, DefaultLayoutWithOnlyCpu) {
    Config c = tiles::defaultConfig();
    auto vals = tiles::evalSlots({R("cpu", "CPU Package", 45.25, "C", "Ryzen/Temperatures/CPU Package")}, c);
    EXPECT_EQ(tiles::slotLine(0, c, vals), "#SC,0,1,1,0,90,C,CPU");
    EXPECT_EQ(tiles::slotLine(2, c, vals), "#SC,2,1,0,0,100,C,GPU HOTSPOT");
    EXPECT_EQ(tiles::slotLine(8, c, vals), "#SC,8,1,0,0,600,W,12VHPWR POWER");
    EXPECT_EQ(tiles::valueLine(c, vals), "#SV,0=45.25,1=,2=,3=,4=,5=,6=,7=,8=");
}

TEST(Lines, EvalSlots) {
    Config c = tiles::defaultConfig();
    // The values are, in order, Enabled, a second switch, Label, the source, Unit, Dec and Warn. A
    // source is either the id of a reading or "auto:" with a key.
    c.Slots[1] = {true, false, "Volts", "Board/Voltages/Vcore", "", -1, 0};
    c.Slots[2] = {true, false, "Gone", "Board/Voltages/Nothing", "", -1, 0};
    // "auto:CPU" would find the reading below if it were evaluated, so the empty result for tile 3
    // comes from Enabled being false.
    c.Slots[3] = {false, false, "Off", "auto:CPU", "", -1, 0};
    c.Slots[4] = {true, false, "Empty", "", "", -1, 0};
    c.Slots[5] = {true, false, "Odd", "auto:NOPE", "", -1, 0};
    std::vector<reading> rs = {
        R("cpu", "CPU Package", 61, "C", "Ryzen/Temperatures/CPU Package"),
        R("board", "Vcore", 1.312, "V", "Board/Voltages/Vcore"),
        R("board", "Vcore", 9.9, "V", "Board/Voltages/Vcore"),  // the first of the same id counts
        R("gpu", "GPU Package", 139.8, "W", "GPU/Powers/GPU Package"),
    };
    auto v = tiles::evalSlots(rs, c);
    EXPECT_TRUE(v[0].Has);
    EXPECT_EQ(v[0].Val, 61);
    EXPECT_EQ(v[0].Unit, "C");
    EXPECT_TRUE(v[1].Has);
    EXPECT_EQ(v[1].Val, 1.312);
    EXPECT_EQ(v[1].Unit, "V");
    EXPECT_FALSE(v[2].Has);
    // A tile that names an id takes its unit from the reading, so an id that matches nothing
    // leaves the unit empty too.
    EXPECT_EQ(v[2].Unit, "");
    EXPECT_FALSE(v[3].Has);
    EXPECT_EQ(v[3].Unit, "");  // hidden tiles are not evaluated
    EXPECT_FALSE(v[4].Has);
    EXPECT_FALSE(v[5].Has);
    EXPECT_EQ(v[5].Unit, "C");
    EXPECT_FALSE(v[6].Has);
    EXPECT_EQ(v[6].Unit, "C");  // an auto tile keeps its unit without a value
    EXPECT_TRUE(v[8].Has);
    EXPECT_EQ(v[8].Unit, "W");

    EXPECT_EQ(tiles::slotLine(1, c, v), "#SC,1,1,0,2,0,V,Volts");  // volts: two decimals
    EXPECT_EQ(tiles::slotLine(3, c, v), "#SC,3,0,0,0,0,,Off");
    // Tile 3 is hidden and drops out of the line, while tile 2 is shown without a value and stays
    // as "2=". Values carry two decimals whatever "#SC" announces: the CPU tile announces 0 and
    // still sends 61.00.
    EXPECT_EQ(tiles::valueLine(c, v), "#SV,0=61.00,1=1.31,2=,4=,5=,6=,7=,8=139.80");
}

// The fields after "#SC" are the tile number, Enabled, the second switch, the decimals, the
// warning limit, the unit and the label.
TEST(Lines, SlotLineFields) {
    Config c = tiles::defaultConfig();
    tiles::SlotVals v;
    struct unitCase {
        const char* valUnit;
        const char* tileUnit;
        int dec;
        const char* want;
    };
    // A Dec of -1 lets the unit choose the decimals: two for V, one for A, GB, TB and GB/S, none
    // for MB/S. A Dec of 0 or more wins over the unit, so V with 0 prints 0.
    const unitCase cases[] = {
        {"A", "", -1, "#SC,0,1,1,1,90,A,CPU"},
        {"V", "", -1, "#SC,0,1,1,2,90,V,CPU"},
        {"GB", "", -1, "#SC,0,1,1,1,90,GB,CPU"},
        {"TB", "", -1, "#SC,0,1,1,1,90,TB,CPU"},
        {"GB/S", "", -1, "#SC,0,1,1,1,90,GB/S,CPU"},
        {"MB/S", "", -1, "#SC,0,1,1,0,90,MB/S,CPU"},
        {"C", "V", -1, "#SC,0,1,1,2,90,V,CPU"},  // the tile's own unit decides
        {"V", "", 0, "#SC,0,1,1,0,90,V,CPU"},
        {"", "", 2, "#SC,0,1,1,2,90,,CPU"},
    };
    // Just the two units and Dec change per case, so the limit 90 and the label CPU in each
    // expected line come from the default tile.
    for (const auto& uc : cases) {
        c.Slots[0].Unit = uc.tileUnit;
        c.Slots[0].Dec = uc.dec;
        v[0].Unit = uc.valUnit;
        EXPECT_EQ(tiles::slotLine(0, c, v), uc.want);
    }
    // An empty label falls back to "SENSOR" and the tile number counted from one, so tile 0
    // becomes SENSOR 1 and tile 6 below becomes SENSOR 7.
    c.Slots[0] = {false, true, "", "x", "", -1, 85.5};
    v[0] = {};
    EXPECT_EQ(tiles::slotLine(0, c, v), "#SC,0,0,1,0,85.5,,SENSOR 1");
    c.Slots[6].Label = "";
    c.Slots[6].Warn = 0.1;
    EXPECT_EQ(tiles::slotLine(6, c, v), "#SC,6,1,0,0,0.1,,SENSOR 7");
}

TEST(Lines, ValueLimits) {
    Config c = tiles::defaultConfig();
    tiles::SlotVals v;
    // 1e9 and -1000000 are already out of range and are sent as no value, like NaN and infinity.
    // 2.675 gives 2.67 because the nearest double lies just below it, while the double for 0.005
    // lies just above and gives 0.01. -0.001 keeps its sign as -0.00.
    const double vals[] = {1e9, 999999999.994, -1000000, -999999.99, std::nan(""),
                           std::numeric_limits<double>::infinity(), 0.005, -0.001, 2.675};
    for (size_t i = 0; i < 9; ++i) v[i] = {true, vals[i], "C"};
    EXPECT_EQ(tiles::valueLine(c, v), "#SV,0=,1=999999999.99,2=,3=-999999.99,4=,5=,6=0.01,7=-0.00,8=2.67");
}

// An empty string means there is nothing to send. One shown tile is enough for a line, even when
// it has no value.
TEST(Lines, NoShownTileNoValueLine) {
    Config c;  // nine hidden tiles
    EXPECT_EQ(tiles::valueLine(c, tiles::evalSlots({}, c)), "");
    c.Slots[4].Enabled = true;
    EXPECT_EQ(tiles::valueLine(c, tiles::evalSlots({}, c)), "#SV,4=");
}

// The keys come out in a fixed order whatever the order given, and an unknown key such as XYZ is
// dropped. Values are rounded to whole numbers, so 45.5 becomes 46 and 44.49 becomes 44.
TEST(Lines, LegacyLine) {
    EXPECT_EQ(tiles::legacyLine({}), "");
    EXPECT_EQ(tiles::legacyLine({{"PWR", 1999.6}, {"CPU", 45.5}, {"GPU", 44.49}, {"MB", 0}, {"XYZ", 5}}),
              "#SI,CPU=46,GPU=44,MB=0,PWR=2000");
    // The range is checked before rounding: 2000.4 and -0.2 would round to 2000 and 0, yet both
    // are refused. 1999.6 above passes and is sent as 2000.
    EXPECT_EQ(tiles::legacyLine({{"PWR", 2000.4}, {"CPU", -0.2}}), "");
    EXPECT_EQ(tiles::legacyLine({{"DRV", 2000}, {"VRM", 1}, {"GPUHOT", 2}}), "#SI,GPUHOT=2,VRM=1,DRV=2000");
}

// The lines of a real document through the whole path a tick takes.
TEST(Lines, RealDocument) {
    auto text = util::readFile(std::string(ZH_FIXTURES_DIR) + "/lhm/lhm-0.9.6-amd7800x3d-rtx4080super-nct6687d-quadro-nvme-de.json");
    ASSERT_TRUE(text.has_value());
    auto rs = sensors::readTree(*text);
    ASSERT_TRUE(rs.has_value());
    Config c = tiles::defaultConfig();
    // Replaces a default tile with one that names its reading by id, so both kinds of source run
    // on the same document.
    c.Slots[7] = {true, false, "FLOW", "QUADRO/Flows/Flow", "", -1, 0};
    auto v = tiles::evalSlots(*rs, c);
    EXPECT_EQ(tiles::valueLine(c, v), "#SV,0=49.40,1=44.00,2=52.20,3=42.00,4=39.50,5=35.00,6=36.80,7=61.50,8=139.80");
    EXPECT_EQ(tiles::slotLine(7, c, v), "#SC,7,1,0,0,0,L/H,FLOW");
    // This line is made from the readings and not from the tiles, so DRV=46 is there although no
    // tile of this layout shows it.
    EXPECT_EQ(tiles::legacyLine(sensors::mapReadings(*rs)), "#SI,CPU=49,GPU=44,GPUHOT=52,GPUMEM=42,MB=40,VRM=35,MEM=37,DRV=46,PWR=140");
}

}  // namespace
