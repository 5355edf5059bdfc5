/*
 * Pins down how environment variables and a display's identifier turn into file paths. The folder
 * tests set three variables and compare the resulting settings, legacy and layout paths. The
 * layout tests work in a fresh folder, because activeConfigPath depends on which files exist while
 * configPathFor only builds a name.
 */
#include "settings/paths.h"

#include <gtest/gtest.h>

#include "settings_env.h"
#include "util/fs.h"

namespace {

using zhtest::EnvGuard;

TEST(SettingsPaths, FolderChoiceFollowsTheEnvironment) {
    struct Case {
        std::string override_, programData, appData, want, wantLegacy;
    };
    // The first non-empty variable wins: THERMAVIX_CONFIG_DIR as it stands, then ProgramData, then
    // AppData, each of the last two with a subfolder added. With all three empty the result is a
    // relative path. The legacy folder follows AppData alone.
    const Case cases[] = {
        {"/x/custom", "/pd", "/ad", "/x/custom", util::joinPath("/ad", "ThermavixPC")},
        {"", "/pd", "/ad", util::joinPath("/pd", "Zentrova Helmsdeck"),
         util::joinPath("/ad", "ThermavixPC")},
        {"", "", "/ad", util::joinPath("/ad", "ThermavixPC"), util::joinPath("/ad", "ThermavixPC")},
        {"", "", "", "ThermavixPC", "ThermavixPC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.want);
        // A guard per row puts the old values back before the next row starts.
        EnvGuard env;
        env.set("THERMAVIX_CONFIG_DIR", c.override_);
        env.set("ProgramData", c.programData);
        env.set("AppData", c.appData);
        EXPECT_EQ(settings::configDir(), c.want);
        EXPECT_EQ(settings::legacyConfigDir(), c.wantLegacy);
        EXPECT_EQ(settings::configPath(), util::joinPath(c.want, "config.json"));
    }
}

TEST(SettingsPaths, DisplayKeyReplacesEveryOtherCharacter) {
    EXPECT_EQ(settings::devKey("SN-0A1B"), "SN-0A1B");
    EXPECT_EQ(settings::devKey("PORT-/dev/ttyACM0"), "PORT-_dev_ttyACM0");
    EXPECT_EQ(settings::devKey("SN-a b.c:d"), "SN-a_b_c_d");
    // One "_" per character, whatever its UTF-8 length; a stray byte counts alone.
    EXPECT_EQ(settings::devKey("SN-\xc3\xa4\xe2\x82\xac\xf0\x9f\x98\x80x"), "SN-___x");
    // The literal is split because a hex escape takes in every hex digit after it, and "b" is one.
    EXPECT_EQ(settings::devKey("a\xff" "b"), "a_b");
    EXPECT_EQ(settings::devKey(""), "");
}

class LayoutPaths : public zhtest::SettingsTest {};

TEST_F(LayoutPaths, DisplayUsesItsOwnLayoutOnlyWhenItExists) {
    const std::string shared = util::pathString(file("config.json"));
    // The colon in "SN-1:2" becomes "_" in the file name, just as devKey does it.
    const std::string own = util::pathString(file("config-SN-1_2.json"));
    EXPECT_EQ(settings::configPathFor(""), shared);
    EXPECT_EQ(settings::configPathFor("SN-1:2"), own);
    EXPECT_EQ(settings::activeConfigPath("SN-1:2"), shared);
    EXPECT_EQ(settings::activeConfigPath(""), shared);
    // The file's mere existence switches this display to its own layout; "SN-9" has no file and
    // keeps the shared one.
    zhtest::writeText(file("config-SN-1_2.json"), "{}");
    EXPECT_EQ(settings::activeConfigPath("SN-1:2"), own);
    EXPECT_EQ(settings::activeConfigPath("SN-9"), shared);
}

}  // namespace
