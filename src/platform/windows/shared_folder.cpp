#include "platform/shared_folder.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "platform/windows/wide.h"

namespace platform {

namespace {

// The folder's whole access list:
//   SYSTEM, Administrators   full control, handed down to everything;
//   Users                    list, read, create files and subfolders (0x1200af) on this folder
//                            and its subfolders, read and run (0x1200a9) on files; never
//                            delete, rename or change rights;
//   CREATOR OWNER            Modify (0x1301bf) on what each account creates itself.
// "P" cuts off what the parent folder would hand down.
constexpr const wchar_t* folderRights =
    L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;CI;0x1200af;;;BU)(A;OIIO;0x1200a9;;;BU)"
    L"(A;OICIIO;0x1301bf;;;CO)";

std::string errorOf(DWORD code) {
    std::string msg = win::errorText(code);
    if (!msg.empty() && msg[0] >= 'A' && msg[0] <= 'Z') msg[0] = char(msg[0] - 'A' + 'a');
    while (!msg.empty() && (msg.back() == '.' || msg.back() == ' ')) msg.pop_back();
    return msg;
}

}  // namespace

util::Status openFolderToUsers(const std::string& dir) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(folderRights, SDDL_REVISION_1, &sd, nullptr))
        return util::fail("rights for " + dir + ": " + errorOf(GetLastError()));
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted);
    std::wstring path = win::widen(dir);
    DWORD err = SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                                      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                      nullptr, nullptr, dacl, nullptr);
    LocalFree(sd);
    if (err != ERROR_SUCCESS) return util::fail("rights for " + dir + ": " + errorOf(err));
    return {};
}

}  // namespace platform
