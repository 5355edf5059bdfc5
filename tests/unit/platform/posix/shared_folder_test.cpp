// The rights of the shared settings folder and of the files written into it, read back from
// the file system: the folder lets every account add files but remove only its own, and the
// files' modes do not depend on the writer's umask.
#include "platform/shared_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>

#include "util/fs.h"

namespace {

mode_t modeOf(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

TEST(SharedFolderRights, FolderAndFilesReadBack) {
    auto dir = std::filesystem::temp_directory_path() / ("zh-rights-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    mode_t old = ::umask(077);  // a writer with the strictest umask
    ASSERT_TRUE(platform::openFolderToUsers(dir.string()));
    ASSERT_TRUE(util::writeFileAtomic((dir / "status.json").string(), "{}"));
    ASSERT_TRUE(util::writeFileAtomic((dir / "config.json").string(), "{}", util::FileAccess::allUsers));
    ::umask(old);

    EXPECT_EQ(modeOf(dir), 01777u);
    EXPECT_EQ(modeOf(dir / "status.json"), 0644u);
    EXPECT_EQ(modeOf(dir / "config.json"), 0666u);
    std::filesystem::remove_all(dir);
}

}  // namespace
