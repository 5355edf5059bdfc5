// Tile layouts: cleaning, decoding on top of the defaults, and the file written for the
// other processes.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include "platform/env.h"
#include "settings/paths.h"
#include "tiles/config.h"
#include "util/fs.h"

namespace {

namespace fs = std::filesystem;
using tiles::Config;
using tiles::Slot;

// Compares the fields exactly, Warn included. A NaN there would make a slot differ even from
// itself, so it suits layouts that have been cleaned.
bool sameSlot(const Slot& a, const Slot& b) {
    return a.Enabled == b.Enabled && a.Simple == b.Simple && a.Label == b.Label && a.Sensor == b.Sensor &&
           a.Unit == b.Unit && a.Dec == b.Dec && a.Warn == b.Warn;
}

// Walks all slots and not just those a test touched, so a stray change elsewhere in the layout
// shows up too.
bool sameConfig(const Config& a, const Config& b) {
    if (a.Version != b.Version) return false;
    for (size_t i = 0; i < tiles::slotCount; ++i)
        if (!sameSlot(a.Slots[i], b.Slots[i])) return false;
    return true;
}

TEST(CleanText, Label) {
    // Commas and characters outside printable ASCII go first, then the text is cut to 15
    // characters, and the outer spaces are trimmed last. In the first row the three leading spaces
    // use up part of the 15, which leaves "A very long" and not "A very long til".
    const std::pair<const char*, const char*> cases[] = {
        {"   A very long tile title", "A very long"},
        {"CPU, °C", "CPU C"},
        {"  GPU  ", "GPU"},
        {"Tab\there", "Tabhere"},
        {"ÄÖÜ", ""},
        {"123456789012345678", "123456789012345"},
        {"a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p", "abcdefghijklmno"},  // commas do not count
        {"~!@#$%^&*()_+{}|", "~!@#$%^&*()_+{}"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(tiles::cleanLabel(in), want) << in;
}

TEST(CleanText, Unit) {
    // Units are upper-cased, lose all spaces and commas, and keep at most 7 characters.
    // Upper-casing comes before the ASCII filter: the dotless i (C4 B1) turns into a plain "I" and
    // stays, while the micro sign has no ASCII capital and is dropped.
    const std::pair<const char*, const char*> cases[] = {
        {"mb/s", "MB/S"}, {"°C", "C"},     {"GB, max", "GBMAX"}, {"rpm ", "RPM"}, {"abcdefghij", "ABCDEFG"},
        {"", ""},         {"µs", "S"},     {"\xC4\xB1n", "IN"},  {"%", "%"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(tiles::cleanUnit(in), want) << in;
}

TEST(Normalise, DecimalsAndWarnings) {
    Config c = tiles::defaultConfig();
    // Decimals outside the accepted range, whether too high or negative, become -1, the value the
    // default layout uses; 2 is kept.
    c.Slots[0].Dec = 5;
    c.Slots[1].Dec = -2;
    c.Slots[2].Dec = 2;
    // A warning limit that is negative, NaN or infinite becomes 0, so later code need not deal
    // with such values.
    c.Slots[0].Warn = -3;
    c.Slots[1].Warn = std::nan("");
    c.Slots[2].Warn = std::numeric_limits<double>::infinity();
    c.Slots[3].Warn = -0.0;
    c.Slots[4].Warn = 85.5;
    c.Slots[5].Label = " x,y ";
    c.Slots[5].Unit = "v";
    c.Version = 7;
    c.normalise();
    EXPECT_EQ(c.Slots[0].Dec, -1);
    EXPECT_EQ(c.Slots[1].Dec, -1);
    EXPECT_EQ(c.Slots[2].Dec, 2);
    EXPECT_EQ(c.Slots[0].Warn, 0);
    EXPECT_EQ(c.Slots[1].Warn, 0);
    EXPECT_EQ(c.Slots[2].Warn, 0);
    // Negative zero compares equal to 0, so only its sign bit shows whether it was turned into
    // plain zero.
    EXPECT_FALSE(std::signbit(c.Slots[3].Warn));
    EXPECT_EQ(c.Slots[4].Warn, 85.5);
    EXPECT_EQ(c.Slots[5].Label, "xy");
    EXPECT_EQ(c.Slots[5].Unit, "V");
    // Cleaning leaves the version alone; it is saving that sets it to 1.
    EXPECT_EQ(c.Version, 7);
}

TEST(Defaults, Layout) {
    Config c = tiles::defaultConfig();
    EXPECT_EQ(c.Version, 1);
    // The four arrays run in parallel, one entry per slot in order, so changing a default means
    // changing the same index in each. For slot 2 they read "GPU HOTSPOT", "auto:GPUHOT", not
    // simple, 100.
    const char* labels[] = {"CPU", "GPU", "GPU HOTSPOT", "GPU MEMORY", "MOTHERBOARD", "VRMs", "MEMORY", "DRIVES", "12VHPWR POWER"};
    const char* keys[] = {"CPU", "GPU", "GPUHOT", "GPUMEM", "MB", "VRM", "MEM", "DRV", "PWR"};
    const bool simple[] = {true, true, false, false, true, false, false, false, false};
    const double warn[] = {90, 85, 100, 100, 70, 105, 85, 70, 600};
    for (size_t i = 0; i < 9; ++i) {
        const Slot& s = c.Slots[i];
        EXPECT_TRUE(s.Enabled);
        EXPECT_EQ(s.Label, labels[i]);
        EXPECT_EQ(s.Sensor, std::string("auto:") + keys[i]);
        EXPECT_EQ(s.Simple, simple[i]);
        EXPECT_EQ(s.Warn, warn[i]);
        EXPECT_EQ(s.Unit, "");
        EXPECT_EQ(s.Dec, -1);
    }
}

// Gives each test its own folder and points the settings folder at a subfolder that is not
// created, so that saving has to create it.
class LayoutFiles : public ::testing::Test {
protected:
    std::string dir;
    std::string savedEnv;
    void SetUp() override {
        // The fixture's address and the test's name together keep tests running at the same time
        // apart.
        dir = (fs::temp_directory_path() / ("zh-tiles-" + std::to_string(reinterpret_cast<uintptr_t>(this)) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name()))
                  .string();
        // An address can come up again in a later run, so leftovers from a run that was cut short
        // are cleared first.
        fs::remove_all(dir);
        fs::create_directories(dir);
        savedEnv = platform::getEnv("THERMAVIX_CONFIG_DIR");
        platform::setEnv("THERMAVIX_CONFIG_DIR", dir + "/settings");
    }
    void TearDown() override {
        platform::setEnv("THERMAVIX_CONFIG_DIR", savedEnv);
        fs::remove_all(dir);
    }
    std::string write(const std::string& name, const std::string& text) {
        std::string p = dir + "/" + name;
        // The stream is a temporary that closes at the end of this statement, so the whole text is
        // on disk before the path is returned. Binary mode keeps line ends as given.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
};

TEST_F(LayoutFiles, MissingFileGivesDefaultsAndError) {
    // The loader returns a usable layout together with the status, so a caller can go on with the
    // defaults and still report the error.
    auto [cfg, st] = tiles::loadConfigFrom(dir + "/none.json");
    ASSERT_FALSE(st);
    EXPECT_NE(st.error().find("none.json"), std::string::npos);
    EXPECT_TRUE(sameConfig(cfg, tiles::defaultConfig()));
}

TEST_F(LayoutFiles, BadDocumentsGiveDefaultsAndError) {
    // One wrong type anywhere rejects the whole document, even when an earlier slot was good, as
    // in the row with "ok". The last row's number is the largest unsigned 64-bit value, far too
    // big for a decimals setting.
    const char* docs[] = {
        "{",
        "[]",
        R"({"version":"1"})",
        R"({"slots":{}})",
        R"({"slots":[{"label":5}]})",
        R"({"slots":[{"enabled":1}]})",
        R"({"slots":[{"dec":1.5}]})",
        R"({"slots":[{"warn":"90"}]})",
        R"({"slots":[{"label":"ok"},{"dec":true}]})",
        R"({"slots":[7]})",
        R"({"slots":[{"dec":18446744073709551615}]})",
    };
    for (const char* doc : docs) {
        auto [cfg, st] = tiles::loadConfigFrom(write("bad.json", doc));
        EXPECT_FALSE(st) << doc;
        // The layout must equal the defaults in full, which shows that nothing read before the
        // error is kept.
        EXPECT_TRUE(sameConfig(cfg, tiles::defaultConfig())) << doc;
    }
}

TEST_F(LayoutFiles, ShortSlotListEmptiesTheRest) {
    // Slots present in the list are laid over their defaults field by field, but slots past its
    // end are emptied and do not keep their defaults. Two entries therefore leave slots 2 to 8
    // blank.
    auto [cfg, st] = tiles::loadConfigFrom(write("c.json", R"({"slots":[{"label":"Hot CPU"},{"enabled":false,"dec":1}]})"));
    ASSERT_TRUE(st) << st.error();
    Slot first = tiles::defaultConfig().Slots[0];
    first.Label = "Hot CPU";
    EXPECT_TRUE(sameSlot(cfg.Slots[0], first));
    Slot second = tiles::defaultConfig().Slots[1];
    second.Enabled = false;
    second.Dec = 1;
    EXPECT_TRUE(sameSlot(cfg.Slots[1], second));
    for (size_t i = 2; i < 9; ++i) EXPECT_TRUE(sameSlot(cfg.Slots[i], Slot{})) << i;
    EXPECT_EQ(cfg.Version, 1);
}

TEST_F(LayoutFiles, FileOnTopOfDefaults) {
    // Covers the tolerant side of decoding: unknown keys are skipped, a null slot keeps its
    // default, and field names match in any case. The tenth entry is beyond the last slot and is
    // ignored, so its wrongly typed "dec" does no harm.
    auto [cfg, st] = tiles::loadConfigFrom(write("c.json", R"({"version":3,"extra":[1,{"x":2}],"slots":[
        {"dec":5,"warn":-3,"label":"  CPU, °C","unit":"°c"},
        null,
        {"Sensor":"Board/Temperatures/System","LABEL":"sys"},
        {}, {}, {}, {}, {}, {}, {"label":"tenth", "dec":"ignored"}]})"));
    ASSERT_TRUE(st) << st.error();
    EXPECT_EQ(cfg.Version, 3);
    // Loading also cleans the values: 5 decimals become -1, the limit of -3 becomes 0, and the
    // label and unit lose their comma and degree sign.
    EXPECT_EQ(cfg.Slots[0].Dec, -1);
    EXPECT_EQ(cfg.Slots[0].Warn, 0);
    EXPECT_EQ(cfg.Slots[0].Label, "CPU C");
    EXPECT_EQ(cfg.Slots[0].Unit, "C");
    EXPECT_TRUE(sameSlot(cfg.Slots[1], tiles::defaultConfig().Slots[1]));
    EXPECT_EQ(cfg.Slots[2].Sensor, "Board/Temperatures/System");
    EXPECT_EQ(cfg.Slots[2].Label, "sys");
    EXPECT_TRUE(cfg.Slots[2].Enabled);
    // The last slot was given as "{}", so it keeps its default, untouched by the tenth entry.
    EXPECT_EQ(cfg.Slots[8].Label, "12VHPWR POWER");
}

TEST_F(LayoutFiles, NullDocumentIsTheDefaults) {
    auto [cfg, st] = tiles::loadConfigFrom(write("c.json", "null"));
    // A document of just "null" succeeds without changing anything, whereas "[]" is an error.
    ASSERT_TRUE(st);
    EXPECT_TRUE(sameConfig(cfg, tiles::defaultConfig()));
}

TEST_F(LayoutFiles, DecodeIntoEmptyLayout) {
    // decodeConfig works on the layout it is given and brings in no defaults of its own, so this
    // one starts out blank.
    Config c;
    ASSERT_TRUE(tiles::decodeConfig("{}", c));
    EXPECT_TRUE(sameConfig(c, Config{}));
    ASSERT_TRUE(tiles::decodeConfig(R"({"slots":[{"enabled":true,"sensor":"auto:CPU"}]})", c));
    EXPECT_TRUE(c.Slots[0].Enabled);
    EXPECT_EQ(c.Slots[0].Sensor, "auto:CPU");
    // A field left out keeps the value it had, here the blank layout's 0 and not the -1 of the
    // default layout.
    EXPECT_EQ(c.Slots[0].Dec, 0);
    Config before = c;
    // The first slot is valid and the second is not. The caller's layout must come through
    // unchanged, so values may be stored only once the whole document has been accepted.
    EXPECT_FALSE(tiles::decodeConfig(R"({"slots":[{"label":"x"},{"dec":"y"}]})", c));
    EXPECT_TRUE(sameConfig(c, before));
}

TEST_F(LayoutFiles, SaveWritesIndentedJsonAndReadsBack) {
    Config c = tiles::defaultConfig();
    // Version, label and decimals are set to values that saving must alter: the file gets version
    // 1, a cleaned label and -1.
    c.Version = 9;
    c.Slots[0].Label = "CPU <hot> & co, more";
    c.Slots[0].Dec = 4;
    c.Slots[1].Warn = 85.5;
    std::string path = dir + "/settings/config.json";
    ASSERT_TRUE(tiles::saveConfigTo(path, c));  // creates the folder
    auto text = util::readFile(path);
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->starts_with("{\n  \"version\": 1,\n  \"slots\": [\n    {\n      \"enabled\": true,\n"
                                  "      \"simple\": true,\n      \"label\": \"CPU \\u003chot\\u003e \\u0026 co\",\n"
                                  "      \"sensor\": \"auto:CPU\",\n      \"unit\": \"\",\n      \"dec\": -1,\n      \"warn\": 90\n    },\n"))
        << *text;
    EXPECT_NE(text->find("\"warn\": 85.5"), std::string::npos);
    // No file with the ".tmp" ending may stay behind next to the finished one.
    EXPECT_FALSE(fs::exists(path + ".tmp"));

    auto [back, st] = tiles::loadConfigFrom(path);
    ASSERT_TRUE(st) << st.error();
    // The caller's layout still holds the raw values, so it gets the same cleaning and version as
    // the file before the two are compared.
    c.normalise();
    c.Version = 1;
    EXPECT_TRUE(sameConfig(back, c));
}

TEST_F(LayoutFiles, PerDisplayFiles) {
    Config own = tiles::defaultConfig();
    own.Slots[0].Label = "OWN";
    Config shared = tiles::defaultConfig();
    shared.Slots[0].Label = "SHARED";

    // Nothing stored yet: the defaults, with the read error.
    auto first = tiles::loadConfigFor("SN-1");
    EXPECT_FALSE(first.status);
    EXPECT_EQ(first.config.Slots[0].Label, "CPU");

    ASSERT_TRUE(tiles::saveConfigFor("", shared));
    EXPECT_TRUE(fs::exists(dir + "/settings/config.json"));
    // This display has no file of its own, so it gets the shared layout, and without an error this
    // time.
    EXPECT_EQ(tiles::loadConfigFor("SN-1").config.Slots[0].Label, "SHARED");

    // Saving for a named display writes its own file. The checks below show that the shared
    // layout, reached through an empty name or loadConfig, stays as it was.
    ASSERT_TRUE(tiles::saveConfigFor("SN-1:x", own));
    EXPECT_EQ(settings::configPathFor("SN-1:x"), util::joinPath(dir + "/settings", "config-SN-1_x.json"));
    EXPECT_TRUE(fs::exists(settings::configPathFor("SN-1:x")));
    EXPECT_EQ(tiles::loadConfigFor("SN-1:x").config.Slots[0].Label, "OWN");
    EXPECT_EQ(tiles::loadConfigFor("").config.Slots[0].Label, "SHARED");
    EXPECT_EQ(tiles::loadConfig().config.Slots[0].Label, "SHARED");
}

}  // namespace
