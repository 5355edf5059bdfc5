// Files other processes read are written beside themselves and renamed over; a link planted
// under the temporary name must not carry the write elsewhere. What a killed writer left behind
// is removed later, and nothing else that merely looks like it.
#include <gtest/gtest.h>

#include "../settings/settings_env.h"
#include "util/fs.h"

namespace {

TEST(AtomicWrite, NeverWritesThroughALinkAtTheTemporaryName) {
    auto dir = zhtest::freshTempDir();
    const std::string victim = util::pathString(dir / "elsewhere.txt");
    const std::string target = util::pathString(dir / "hist-x.txt");
    ASSERT_TRUE(util::writeFile(victim, "untouched"));
    std::error_code ec;
    std::filesystem::create_symlink(util::u8path(victim), util::u8path(target + ".tmp"), ec);
    if (ec) GTEST_SKIP() << "no links here: " << ec.message();
    ASSERT_TRUE(util::writeFileAtomic(target, "new"));
    EXPECT_EQ(zhtest::readText(victim), "untouched");
    EXPECT_EQ(zhtest::readText(target), "new");
    EXPECT_FALSE(std::filesystem::is_symlink(util::u8path(target)));
    std::filesystem::remove_all(dir, ec);
}

// The heartbeat goes over its own file in place; whatever else stands under the name is replaced
// as by the atomic writer, and nothing is written through a second name or a link.
TEST(OverwriteFile, GoesInPlaceOnlyOverTheWritersOwnFileOfTheSameSize) {
    namespace fs = std::filesystem;
    const fs::path dir = zhtest::freshTempDir();
    const std::string target = util::pathString(dir / "agent.json");
    const auto overwrite = [&](std::string_view text) { return util::overwriteFile(target, text); };

    ASSERT_TRUE(overwrite("{\"time\":100}"));  // none there yet
    EXPECT_EQ(zhtest::readText(target), "{\"time\":100}");
    ASSERT_TRUE(overwrite("{\"time\":103}"));
    EXPECT_EQ(zhtest::readText(target), "{\"time\":103}");
    ASSERT_TRUE(overwrite("{\"time\":1060}"));  // longer
    EXPECT_EQ(zhtest::readText(target), "{\"time\":1060}");
    ASSERT_TRUE(overwrite("{}"));  // shorter
    EXPECT_EQ(zhtest::readText(target), "{}");

    // A second name planted under the target's: the other name keeps its content.
    std::error_code ec;
    fs::remove(target);
    zhtest::writeText(dir / "victim.txt", "{\"time\":999}");
    fs::create_hard_link(dir / "victim.txt", target, ec);
    if (!ec) {
        ASSERT_TRUE(overwrite("{\"time\":106}"));
        EXPECT_EQ(zhtest::readText(target), "{\"time\":106}");
        EXPECT_EQ(zhtest::readText(dir / "victim.txt"), "{\"time\":999}");
    }
    fs::remove(target);
    fs::create_symlink(dir / "victim.txt", target, ec);
    if (!ec) {
        EXPECT_FALSE(overwrite("{\"time\":109}"));
        EXPECT_EQ(zhtest::readText(dir / "victim.txt"), "{\"time\":999}");
    }
    fs::remove_all(dir, ec);
}

TEST(WriteTemporaries, OnlyOurOwnOldOnesAreRemoved) {
    namespace fs = std::filesystem;
    using namespace std::chrono_literals;
    const fs::path dir = zhtest::freshTempDir();
    const auto now = std::chrono::system_clock::now();
    const auto write = [&](const std::string& name, auto age) {
        zhtest::writeText(dir / name, "{\"half\":");
        zhtest::setModTime(dir / name, now - age);
    };
    write("config.json.0123456789abcdef.tmp", 2min);   // left by a killed writer: goes
    write("boards.json.fedcba9876543210.tmp", 10s);    // a write may still be under way
    write("config.json.tmp", 2min);                    // names the writer never makes
    write("rgbsync.json.0123456789ABCDEF.tmp", 2min);
    write("config.json.0123456789abcde.tmp", 2min);
    write(".0123456789abcdef.tmp", 2min);
    fs::create_directory(dir / "firmware.0123456789abcdef.tmp");
    // A second name of a file elsewhere is not a temporary of ours.
    write("victim.txt", 2min);
    std::error_code ec;
    fs::create_hard_link(dir / "victim.txt", dir / "fans.json.0123456789abcdef.tmp", ec);
    const bool hardLinks = !ec;
    fs::create_symlink(dir / "victim.txt", dir / "agent.json.0123456789abcdef.tmp", ec);
    const bool links = !ec;

    EXPECT_EQ(util::removeWriteTemporaries(util::pathString(dir), now - 1min), 1u);
    EXPECT_FALSE(fs::exists(dir / "config.json.0123456789abcdef.tmp"));
    EXPECT_TRUE(fs::exists(dir / "boards.json.fedcba9876543210.tmp"));
    // Whatever the age: only the writer's own kind of file goes, never a link, a folder or a
    // second name.
    EXPECT_EQ(util::removeWriteTemporaries(util::pathString(dir), now + 1h), 1u);
    EXPECT_FALSE(fs::exists(dir / "boards.json.fedcba9876543210.tmp"));
    for (const char* kept : {"config.json.tmp", "rgbsync.json.0123456789ABCDEF.tmp", "config.json.0123456789abcde.tmp",
                             ".0123456789abcdef.tmp", "firmware.0123456789abcdef.tmp"})
        EXPECT_TRUE(fs::exists(dir / kept)) << kept;
    if (hardLinks) {
        EXPECT_TRUE(fs::exists(dir / "fans.json.0123456789abcdef.tmp"));
    }
    if (links) {
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(dir / "agent.json.0123456789abcdef.tmp")));
    }
    EXPECT_EQ(zhtest::readText(dir / "victim.txt"), "{\"half\":");
    fs::remove_all(dir, ec);
}

}  // namespace
