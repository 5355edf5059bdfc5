// Folder protection and the check for changes by other users, on real folders and files.
#include "platform/folder_rights.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "../settings/settings_env.h"
#include "platform/env.h"
#include "util/fs.h"

namespace {

namespace fs = std::filesystem;

TEST(FolderRights, ProtectedFolderAndItsFilesAreOursAlone) {
    const fs::path root = zhtest::freshTempDir();
    const fs::path dir = root / "esptool";
    fs::create_directories(dir);
    // The mode bits are changed only where the system name starts with "linux-"; elsewhere the
    // test checks just the protected state and the two paths that do not exist.
    const bool posix = platform::systemName().rfind("linux-", 0) == 0;
    if (posix) {
        // Opened to everybody, as the shared settings folder is.
        fs::permissions(dir, fs::perms::all);
        // Establishes the open state first, so that the false after protectFolder comes from that
        // call.
        EXPECT_TRUE(platform::writableByOthers(util::pathString(dir)));
    }
    ASSERT_TRUE(platform::protectFolder(util::pathString(dir)));
    EXPECT_FALSE(platform::writableByOthers(util::pathString(dir)));
    // Written after the protection, so the check covers what a new file in the folder gets.
    zhtest::writeText(dir / "esptool.exe", "tool");
    EXPECT_FALSE(platform::writableByOthers(util::pathString(dir / "esptool.exe")));
    if (posix) {
        fs::permissions(dir / "esptool.exe", fs::perms::group_write, fs::perm_options::add);
        EXPECT_TRUE(platform::writableByOthers(util::pathString(dir / "esptool.exe")));
        fs::create_symlink(dir / "esptool.exe", dir / "link.exe");
        // The link leads to a file that is still group-writable, so it must get the same answer.
        EXPECT_TRUE(platform::writableByOthers(util::pathString(dir / "link.exe")));
    }
    // A path that does not exist counts as writable by others, and protectFolder fails on one
    // rather than creating it.
    EXPECT_TRUE(platform::writableByOthers(util::pathString(dir / "missing.exe")));
    EXPECT_FALSE(platform::protectFolder(util::pathString(root / "missing")));
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
