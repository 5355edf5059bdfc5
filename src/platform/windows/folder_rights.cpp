// Windows: an explicit security descriptor replaces the inherited one, and a file's owner and
// access list are read to tell who may change it.
#include "platform/folder_rights.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <vector>

#include "platform/windows/wide.h"

namespace platform {

namespace {

// The rights that let a holder replace or change a file or folder.
constexpr DWORD kChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_DELETE_CHILD | DELETE |
                                WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// Lets a unique_ptr own memory that Windows allocates for the caller, here SIDs, access lists and
// descriptors, so each early return still gives it back through LocalFree.
struct LocalFreer {
    void operator()(void* p) const { LocalFree(p); }
};

// The current process's user.
std::vector<BYTE> currentUser() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    // This first call has no buffer and is expected to fail; it only reports the size needed. If
    // size stays 0, the second call is skipped and the result is empty.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buf(size);
    bool ok = size && GetTokenInformation(token, TokenUser, buf.data(), size, &size);
    CloseHandle(token);
    if (!ok) return {};
    PSID sid = reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid;
    // The SID lies inside buf, which ends with this function, so its bytes are copied into a
    // vector of their own.
    std::vector<BYTE> out(GetLengthSid(sid));
    CopySid(static_cast<DWORD>(out.size()), out.data(), sid);
    return out;
}

// Starts with room for the largest SID and shrinks to the length written. An empty vector means
// failure, and callers test for that.
std::vector<BYTE> wellKnown(WELL_KNOWN_SID_TYPE type) {
    DWORD size = SECURITY_MAX_SID_SIZE;
    std::vector<BYTE> sid(size);
    if (!CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
    sid.resize(size);
    return sid;
}

std::vector<BYTE> fromString(const wchar_t* text) {
    PSID sid = nullptr;
    if (!ConvertStringSidToSidW(text, &sid)) return {};
    std::unique_ptr<void, LocalFreer> own(sid);
    std::vector<BYTE> out(GetLengthSid(sid));
    CopySid(static_cast<DWORD>(out.size()), out.data(), sid);
    return out;
}

// Administrators, the system, the installer service and the current user.
std::vector<std::vector<BYTE>> trustedSids() {
    std::vector<std::vector<BYTE>> out = {
        wellKnown(WinBuiltinAdministratorsSid), wellKnown(WinLocalSystemSid),
        fromString(L"S-1-5-80-956008885-3418522649-1831038044-1840070655-2284196186"),
        currentUser(),
    };
    // A failed lookup left an empty vector, which EqualSid could not read. Dropping it makes the
    // check stricter: that account then counts as an outsider.
    std::erase_if(out, [](const auto& s) { return s.empty(); });
    return out;
}

// Compares SIDs exactly and looks up no group membership, so a group outside the list does not
// match even if all its members are in it.
bool trusted(PSID sid, const std::vector<std::vector<BYTE>>& list) {
    for (const auto& t : list)
        if (EqualSid(sid, const_cast<BYTE*>(t.data()))) return true;
    return false;
}

EXPLICIT_ACCESSW grant(std::vector<BYTE>& sid, DWORD rights) {
    EXPLICIT_ACCESSW ea{};
    ea.grfAccessPermissions = rights;
    ea.grfAccessMode = SET_ACCESS;
    ea.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    ea.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    ea.Trustee.TrusteeType = TRUSTEE_IS_UNKNOWN;
    // The entry only points at the caller's bytes, so the vector must stay alive and unresized
    // until SetEntriesInAclW has run.
    ea.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sid.data());
    return ea;
}

}  // namespace

util::Status protectFolder(const std::string& dir) {
    auto admins = wellKnown(WinBuiltinAdministratorsSid);
    auto system = wellKnown(WinLocalSystemSid);
    auto users = wellKnown(WinBuiltinUsersSid);
    auto me = currentUser();
    // Checked before the folder is touched: a missing account would otherwise be left out of a
    // list that replaces the old one.
    if (admins.empty() || system.empty() || users.empty() || me.empty())
        return util::fail("protect " + dir + ": cannot name the accounts");
    EXPLICIT_ACCESSW entries[] = {
        grant(admins, GENERIC_ALL), grant(system, GENERIC_ALL), grant(me, GENERIC_ALL),
        grant(users, GENERIC_READ | GENERIC_EXECUTE),
    };
    PACL acl = nullptr;
    // With no old list passed in, the result holds these four entries alone.
    if (DWORD err = SetEntriesInAclW(4, entries, nullptr, &acl); err != ERROR_SUCCESS)
        return util::fail("protect " + dir + ": " + win::errorText(err));
    std::unique_ptr<void, LocalFreer> own(acl);
    std::wstring path = win::widen(dir);
    // The PROTECTED flag cuts off entries inherited from the parent folder. Owner and group are
    // passed as null and stay as they are.
    DWORD err = SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                                      DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                      nullptr, nullptr, acl, nullptr);
    if (err != ERROR_SUCCESS) return util::fail("protect " + dir + ": " + win::errorText(err));
    return {};
}

// Answers true whenever something cannot be read, a missing file included; false needs a listed
// owner and no outsider holding a change right.
bool writableByOthers(const std::string& path) {
    std::wstring wpath = win::widen(path);
    DWORD attr = GetFileAttributesW(wpath.c_str());
    if (attr == INVALID_FILE_ATTRIBUTES || (attr & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (GetNamedSecurityInfoW(wpath.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS)
        return true;
    // owner and dacl point into this one block, so it must live until the loop ends and they are
    // never freed themselves.
    std::unique_ptr<void, LocalFreer> own(sd);
    const auto list = trustedSids();
    // The owner may always change the rights.
    if (!owner || !trusted(owner, list)) return true;
    if (!dacl) return true;  // no list: everybody has every right
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        ACE_HEADER* ace = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&ace))) return true;
        // Deny entries are skipped as well, so a right granted to an outsider counts even where
        // another entry denies it.
        if (ace->AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
        if (ace->AceFlags & INHERIT_ONLY_ACE) continue;  // for what is created inside later
        auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(ace);
        // Read and execute on a file is 0x1200A9, which shares no bit with kChangeRights and is
        // passed over; 0x1301BF includes FILE_WRITE_DATA (0x2), so its holder is checked.
        if (!(allowed->Mask & kChangeRights)) continue;
        if (!trusted(reinterpret_cast<PSID>(&allowed->SidStart), list)) return true;
    }
    // A list that exists but has no entries also ends here: it grants nobody access, unlike the
    // absent list above.
    return false;
}

}  // namespace platform
