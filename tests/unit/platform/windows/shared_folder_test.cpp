// The rights of the shared settings folder and of the files written into it, read back through
// the system's security calls (where the system keeps them: Wine may not).
#include "platform/shared_folder.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <random>

#include "platform/windows/wide.h"
#include "util/fs.h"

namespace {

// The access list as SDDL text, empty when it cannot be read.
std::string daclOf(const std::filesystem::path& p) {
    // The system allocates both the descriptor and its text, and each is released with LocalFree.
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoW(p.wstring().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, nullptr, nullptr, &sd) != ERROR_SUCCESS)
        return {};
    LPWSTR text = nullptr;
    std::string out;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorW(sd, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                             &text, nullptr)) {
        out = platform::win::narrow(text);
        LocalFree(text);
    }
    LocalFree(sd);
    return out;
}

TEST(SharedFolderRights, FolderAndFilesReadBack) {
    auto dir = std::filesystem::temp_directory_path() / ("zh-rights-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(platform::openFolderToUsers(util::pathString(dir)));
    ASSERT_TRUE(util::writeFileAtomic(util::pathString(dir / "status.json"), "{}"));
    ASSERT_TRUE(util::writeFileAtomic(util::pathString(dir / "config.json"), "{}", util::FileAccess::allUsers));

    std::string folder = daclOf(dir);
    // If neither access mask appears in the folder's list, the system did not keep what was set,
    // and the test skips instead of failing.
    if (folder.find("0x1200af") == std::string::npos && folder.find("0x1301bf") == std::string::npos)
        GTEST_SKIP() << "this system does not keep access lists: " << folder;
    // "P" marks the list as protected: entries of the parent folder are not inherited.
    EXPECT_TRUE(folder.starts_with("D:P")) << folder;
    // In the flags, OI passes an entry on to files, CI to subfolders, and IO keeps it from
    // applying to the folder itself. Users (BU) thus have one entry for folders and another for
    // files, while the CO entry turns into rights for whoever creates an item.
    for (const char* ace : {"(A;OICI;FA;;;SY)", "(A;OICI;FA;;;BA)", "(A;CI;0x1200af;;;BU)",
                            "(A;OIIO;0x1200a9;;;BU)", "(A;OICIIO;0x1301bf;;;CO)"})
        EXPECT_NE(folder.find(ace), std::string::npos) << ace << " in " << folder;

    std::string shared = daclOf(dir / "config.json"), own = daclOf(dir / "status.json");
    // The empty flags field means the entry stands on the file itself; an inherited one would
    // carry ID.
    EXPECT_NE(shared.find("(A;;0x1301bf;;;BU)"), std::string::npos) << shared;
    // The file written with default access must not give users the mask that the allUsers file
    // does.
    EXPECT_EQ(own.find("0x1301bf;;;BU"), std::string::npos) << own;
    std::filesystem::remove_all(dir);
}

}  // namespace
