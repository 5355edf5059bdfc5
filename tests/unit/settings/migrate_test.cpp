/*
 * Lays out a legacy settings folder, and sometimes a new one, on the real disk, runs
 * settings::migrateConfig once and reads the outcome back. Both folders sit under one temporary
 * root: AppData leads to the legacy one and THERMAVIX_CONFIG_DIR to the new one, which does not
 * exist until a test or the migration creates it. Since readText gives "<missing>" for a file it
 * cannot read, comparing contents also proves that the file is there.
 */
#include <gtest/gtest.h>

#include "settings/paths.h"
#include "settings/shared_dir.h"
#include "settings_env.h"

namespace {

namespace fs = std::filesystem;
using zhtest::readText;
using zhtest::writeText;

class Migration : public zhtest::SettingsTest {
protected:
    void SetUp() override {
        // The base must run first, because it creates the root that the legacy path is built from.
        SettingsTest::SetUp();
        legacy = root / "appdata" / "ThermavixPC";
        env.set("AppData", util::pathString(root / "appdata"));
    }
    fs::path legacy;
};

TEST_F(Migration, CopiesTheLegacyFolderWithoutPerRunFiles) {
    writeText(legacy / "config.json", "layout");
    // The odd spellings here and below show that per-run files are recognised whatever their case,
    // and the nested status.json that this holds in subfolders too.
    writeText(legacy / "Status.json", "status");
    writeText(legacy / "PICKER.URL", "url");
    writeText(legacy / "flash.lock", "lock");
    writeText(legacy / "hist-SN-1.txt", "history");
    writeText(legacy / "firmware" / "selected.bin", "image");
    writeText(legacy / "firmware" / "status.json", "nested status");
    fs::create_directories(legacy / "empty");

    settings::migrateConfig();

    EXPECT_EQ(readText(dir / "config.json"), "layout");
    EXPECT_EQ(readText(dir / "hist-SN-1.txt"), "history");
    EXPECT_EQ(readText(dir / "firmware" / "selected.bin"), "image");
    EXPECT_TRUE(fs::is_directory(dir / "empty"));
    EXPECT_FALSE(fs::exists(dir / "Status.json"));
    // On a case-sensitive disk this is a different file from the one above, so it rules out a copy
    // under a lower-cased name.
    EXPECT_FALSE(fs::exists(dir / "status.json"));
    EXPECT_FALSE(fs::exists(dir / "PICKER.URL"));
    EXPECT_FALSE(fs::exists(dir / "flash.lock"));
    EXPECT_FALSE(fs::exists(dir / "firmware" / "status.json"));
    // The legacy folder stays as it was.
    EXPECT_EQ(readText(legacy / "Status.json"), "status");
}

TEST_F(Migration, KeepsFilesAlreadyThere) {
    writeText(legacy / "config.json", "layout");
    writeText(legacy / "boards.json", "old boards");
    writeText(dir / "boards.json", "new boards");
    settings::migrateConfig();
    // The new folder has files but no config.json, so the migration still runs and fills only the
    // gaps.
    EXPECT_EQ(readText(dir / "config.json"), "layout");
    EXPECT_EQ(readText(dir / "boards.json"), "new boards");
}

TEST_F(Migration, RunsOnlyWhileTheNewFolderHasNoLayout) {
    writeText(legacy / "config.json", "old layout");
    writeText(legacy / "fans.json", "fans");
    writeText(dir / "config.json", "new layout");
    settings::migrateConfig();
    EXPECT_EQ(readText(dir / "config.json"), "new layout");
    // An existing config.json stops the whole migration, so even a file missing from the new
    // folder is not brought over.
    EXPECT_FALSE(fs::exists(dir / "fans.json"));
}

TEST_F(Migration, NeedsALegacyLayout) {
    writeText(legacy / "fans.json", "fans");
    settings::migrateConfig();
    // Without a legacy config.json nothing is copied, and the new folder is not even created.
    EXPECT_FALSE(fs::exists(dir));
}

TEST_F(Migration, DoesNothingWhenBothFoldersAreTheSame) {
    // With both variables empty, the settings folder falls back to the one under AppData, which is
    // the legacy folder itself.
    env.set("THERMAVIX_CONFIG_DIR", "");
    env.set("ProgramData", "");
    writeText(legacy / "config.json", "layout");
    writeText(legacy / "status.json", "status");
    ASSERT_EQ(settings::configDir(), settings::legacyConfigDir());
    settings::migrateConfig();
    EXPECT_EQ(readText(legacy / "status.json"), "status");
    EXPECT_EQ(readText(legacy / "config.json"), "layout");
}

}  // namespace
