// Files other processes read are written beside themselves and renamed over; a link planted
// under the temporary name must not carry the write elsewhere.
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

}  // namespace
