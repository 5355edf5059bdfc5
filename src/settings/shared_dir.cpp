/*
 * Prepares the settings folder and the program folders inside it, and fills a new settings folder
 * from the legacy one. ensureSharedDir and migrateConfig drop their errors, so a caller learns of
 * a missing folder only when a later write fails; ensureProtectedFolder reports its outcome,
 * because programs are started from there.
 */
#include "settings/shared_dir.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/env.h"
#include "platform/folder_rights.h"
#include "platform/shared_folder.h"
#include "settings/paths.h"
#include "util/fs.h"
#include "util/text.h"

namespace settings {

namespace fs = std::filesystem;

namespace {

bool skippedOnMigration(const fs::path& name) {
    std::string lower = util::toLower(util::pathString(name));
    return lower == "status.json" || lower == "picker.url" || lower == "flash.lock";
}

}  // namespace

void ensureSharedDir() {
    std::string dir = configDir();
    std::error_code ec;
    // Created on every call: cheap, and a folder removed while the process runs comes back.
    fs::create_directories(util::u8path(dir), ec);

    static std::once_flag shared;
    // The rights are set once per process, on the folder found by the first call; a folder
    // recreated later gets only the create step above.
    std::call_once(shared, [&] {
        // Only the product's own folder: never a folder the user pointed us to, nor the legacy
        // per-user folder.
        if (!platform::getEnv("THERMAVIX_CONFIG_DIR").empty()) return;
        if (util::pathString(util::u8path(dir).filename()) != "Zentrova Helmsdeck") return;
        (void)platform::openFolderToUsers(dir);
    });
}

void migrateConfig() {
    const fs::path from = util::u8path(legacyConfigDir());
    const fs::path to = util::u8path(configDir());
    // Both are the same folder when configDir fell back to the legacy one, and there is nothing to
    // copy.
    if (from.lexically_normal() == to.lexically_normal()) return;

    std::error_code ec;
    if (!fs::is_regular_file(from / "config.json", ec)) return;
    // An existing "config.json" marks the settings folder as in use, so old settings never mix
    // into it.
    if (fs::exists(to / "config.json", ec)) return;

    fs::create_directories(to, ec);
    fs::recursive_directory_iterator it(from, fs::directory_options::skip_permission_denied, ec);
    if (ec) return;
    for (auto end = fs::recursive_directory_iterator(); it != end; it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& entry = *it;
        fs::path rel = entry.path().lexically_relative(from);
        fs::path target = to / rel;
        // Kept apart from `ec`, which steers the walk: an entry that cannot be copied is skipped
        // and the rest still follow.
        std::error_code e;
        if (entry.is_directory(e)) {
            fs::create_directories(target, e);
            continue;
        }
        if (!entry.is_regular_file(e)) continue;
        if (skippedOnMigration(entry.path().filename())) continue;
        if (fs::exists(target, e)) continue;
        fs::copy_file(entry.path(), target, fs::copy_options::none, e);
    }
}

util::Status ensureProtectedFolder(const std::string& dir, const std::string& refused) {
    ensureSharedDir();
    std::error_code ec;
    if (!std::filesystem::exists(util::u8path(dir), ec)) {
        std::filesystem::create_directories(util::u8path(dir), ec);
        if (ec) return util::fail("mkdir " + dir + ": " + ec.message());
        return platform::protectFolder(dir);
    }
    // The result of protecting is ignored because the second check decides: what counts is whether
    // others can still write to the folder.
    if (platform::writableByOthers(dir)) (void)platform::protectFolder(dir);
    if (platform::writableByOthers(dir)) return util::fail(refused);
    return {};
}

}  // namespace settings
