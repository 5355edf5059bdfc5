// "fans.json" and "fanstatus.json" as other processes see them: the exact text written, what
// a missing or damaged file reads as, and a failed save keeping the old file.
#include <gtest/gtest.h>

#include <filesystem>

#include "../settings/settings_env.h"
#include "fans/store.h"

namespace {

namespace fs = std::filesystem;

class FanFiles : public zhtest::SettingsTest {};

TEST_F(FanFiles, SettingsAreWrittenWithOneBlankPerLevelKeysInByteOrder) {
    fans::fanSetting curve;
    curve.Mode = "curve";
    curve.Pct = 55.5;
    curve.Sensor = "/amdcpu/0/temperature/2";
    curve.Points = {{30, 20}, {90, 80}};
    curve.Min = 25;
    curve.Name = "Top & <rear>";
    curve.Linear = true;
    fans::fanSetting fixed;
    fixed.Mode = "fixed";
    fixed.Pct = 40;
    fixed.Min = 20;
    ASSERT_TRUE(fans::saveFanConfig({{"b", fixed}, {"B", curve}}));

    EXPECT_EQ(zhtest::readText(file("fans.json")),
              "{\n"
              " \"headers\": {\n"
              "  \"B\": {\n"
              "   \"mode\": \"curve\",\n"
              "   \"pct\": 55.5,\n"
              "   \"sensor\": \"/amdcpu/0/temperature/2\",\n"
              "   \"points\": [\n"
              "    {\n"
              "     \"t\": 30,\n"
              "     \"pct\": 20\n"
              "    },\n"
              "    {\n"
              "     \"t\": 90,\n"
              "     \"pct\": 80\n"
              "    }\n"
              "   ],\n"
              "   \"min\": 25,\n"
              "   \"name\": \"Top \\u0026 \\u003crear\\u003e\",\n"
              "   \"linear\": true\n"
              "  },\n"
              "  \"b\": {\n"
              "   \"mode\": \"fixed\",\n"
              "   \"pct\": 40,\n"
              "   \"min\": 20\n"
              "  }\n"
              " }\n"
              "}");
    // No temporary file may be left beside the settings after a save.
    EXPECT_FALSE(fs::exists(file("fans.json.tmp")));
    auto perms = fs::status(file("fans.json")).permissions();
    const auto rw = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                    fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
    // Everyone must be able to read and write the file. A usual umask would take write access from
    // group and others, so the mode has to be set explicitly. Execute bits are masked out and do
    // not count.
    EXPECT_EQ(perms & rw, rw);

    auto back = fans::loadFanConfig();
    // The size is asserted first because operator[] on a map adds a default entry for a key that
    // is absent.
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back["B"].Name, "Top & <rear>");
    EXPECT_EQ(back["B"].Points.size(), 2u);  // stored as they are, not validated
    EXPECT_TRUE(back["B"].Linear);
    EXPECT_EQ(back["b"].Pct, 40);
}

TEST_F(FanFiles, MissingOrDamagedSettingsReadAsNone) {
    EXPECT_TRUE(fans::loadFanConfig().empty());
    const char* damaged[] = {
        "{\"headers\": {\"a\": {\"mode\": \"fixed\"",   // cut short
        "[1, 2]",                                          // not an object
        "{\"other\": {}}",                                 // no headers
        "{\"headers\": {\"a\": {\"pct\": \"50\"}}}",       // wrong type
        "{\"headers\": {\"a\": {\"points\": [[30, 20]]}}}",
    };
    // Nothing is salvaged from a damaged file: one value of the wrong type, such as the text "50"
    // for a number, makes the whole load come back empty without an error.
    for (const char* text : damaged) {
        zhtest::writeText(file("fans.json"), text);
        EXPECT_TRUE(fans::loadFanConfig().empty()) << text;
    }
    // The next save replaces a damaged file.
    fans::fanSetting s;
    s.Mode = "fixed";
    ASSERT_TRUE(fans::saveFanConfig({{"x", s}}));
    EXPECT_EQ(fans::loadFanConfig().count("x"), 1u);
}

TEST_F(FanFiles, StoredSettingsAreReturnedUnvalidated) {
    zhtest::writeText(file("fans.json"),
                      "{\"headers\": {\"h\": {\"mode\": \"Curve\", \"min\": 0, \"pct\": 250, \"extra\": 1,"
                      " \"points\": [{\"t\": 30, \"pct\": 20}, null], \"linear\": null},"
                      " \"n\": null}}");
    // Null is not a wrong type: it leaves the default in place, so a null point becomes one at 0
    // degrees and a null header is still an entry, with an empty mode. Unknown keys such as
    // "extra" are skipped. The mode "Curve", the minimum 0 and the duty 250 come back as stored,
    // so a caller has to pass them through cleanSetting.
    auto got = fans::loadFanConfig();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got["h"].Mode, "Curve");
    EXPECT_EQ(got["h"].Min, 0);
    EXPECT_EQ(got["h"].Pct, 250);
    ASSERT_EQ(got["h"].Points.size(), 2u);
    EXPECT_EQ(got["h"].Points[1].T, 0);
    EXPECT_EQ(got["n"].Mode, "");
}

TEST_F(FanFiles, ALinkPlantedAtTheFileIsNotWrittenThrough) {
    fans::fanSetting s;
    s.Mode = "fixed";
    zhtest::writeText(root / "victim", "precious");
    // The fixture does not create the settings folder, and the link needs it to exist.
    fs::create_directories(dir);
    std::error_code ec;
    fs::create_symlink(root / "victim", file("fans.json"), ec);
    // Creating links can need a special right, on Windows for example, so the test is skipped
    // there instead of failing.
    if (ec) GTEST_SKIP() << "links cannot be made here: " << ec.message();
    auto st = fans::saveFanConfig({{"new", s}});
    // The save has to report an error that names the file; leaving the link's target alone but
    // returning success would hide that nothing was stored.
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().find("fans.json"), std::string::npos) << st.error();
    EXPECT_EQ(zhtest::readText(root / "victim"), "precious");
}

TEST_F(FanFiles, SaveCreatesTheSettingsFolder) {
    ASSERT_FALSE(fs::exists(dir));
    ASSERT_TRUE(fans::saveFanConfig({}));
    // An empty configuration still writes the "headers" key, with its empty object on one line.
    EXPECT_EQ(zhtest::readText(file("fans.json")), "{\n \"headers\": {}\n}");
}

TEST_F(FanFiles, StatusRoundTripAndDamage) {
    fans::fanStatus a;
    a.Mode = "curve";
    a.Target = 56;
    a.Applied = -1;
    a.Temp = 45.25;
    a.Reason = "r";
    a.Err = "e";
    a.Time = 1700000000;
    fans::fanStatus b;
    b.Mode = "bios";
    b.Applied = -1;
    b.Time = 1700000001;
    fs::create_directories(dir);
    ASSERT_TRUE(fans::saveFanStatus({{"b", b}, {"a", a}}));
    // Unlike the settings, the status is written without blanks or line feeds. Temperature, reason
    // and error are left out when they are not set, but target and applied are always there, even
    // as 0 and -1.
    EXPECT_EQ(zhtest::readText(file("fanstatus.json")),
              "{\"a\":{\"mode\":\"curve\",\"target\":56,\"applied\":-1,\"temp\":45.25,\"reason\":\"r\","
              "\"err\":\"e\",\"time\":1700000000},"
              "\"b\":{\"mode\":\"bios\",\"target\":0,\"applied\":-1,\"time\":1700000001}}");
    auto back = fans::loadFanStatus();
    ASSERT_EQ(back.size(), 2u);
    // 45.25 has an exact binary form, so it can be compared for equality after the trip through
    // text.
    EXPECT_EQ(back["a"].Temp, 45.25);
    EXPECT_FALSE(back["b"].Temp.has_value());
    // The time must be a whole number; 1.5 makes the whole file read as empty.
    zhtest::writeText(file("fanstatus.json"), "{\"a\":{\"time\":1.5}}");
    EXPECT_TRUE(fans::loadFanStatus().empty());
}

}  // namespace
