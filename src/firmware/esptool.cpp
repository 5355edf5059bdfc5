/*
 * Finds a runnable esptool, downloading a pinned release as the last resort. ensureEsptool tries
 * the sources in a fixed order and returns the first hit: the environment variable, then, on a
 * system with a release, the program folder, the settings folder and the download; a system
 * without one searches for an installed program instead. downloadEsptool does the transfer, the
 * digest comparison and the unpacking in that order. The release comes through a slot, so it can
 * be swapped without touching this order.
 */
#include "firmware/esptool.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <vector>

#include "firmware/flash_state.h"
#include "platform/download.h"
#include "platform/env.h"
#include "platform/folder_rights.h"
#include "platform/process.h"
#include "settings/paths.h"
#include "settings/shared_dir.h"
#include "util/digest.h"
#include "util/fs.h"
#include "util/text.h"
#include "util/zip.h"

namespace firmware {

namespace fs = std::filesystem;

namespace {

// The url, digest and program name of an entry belong together: with a changed url and an old
// digest, each download would be refused.
const std::array<esptoolRelease, 1> kReleases = {{
    {"windows-amd64",
     "https://github.com/espressif/esptool/releases/download/v5.6.0/esptool-v5.6.0-windows-amd64.zip",
     "d55a96fbeb97fd4cb05bd93f201e5c8f6518b7bfcde2fc6966fd0190fd891629", 64810332, "esptool.exe"},
}};

const std::string kNetworkHint = " (check the internet connection)";

std::string refusedText(const std::string& dir) {
    return "esptool in " + dir +
           " can be changed by other users of this PC, so it is not started: ask an administrator to delete "
           "that folder, then try again";
}

// The settings folder's "esptool" folder, protected when this process creates it.
util::Status prepareDir(const std::string& dir) { return settings::ensureProtectedFolder(dir, refusedText(dir)); }

}  // namespace

const esptoolRelease* esptoolReleaseFor(std::string_view system) {
    for (const auto& r : kReleases)
        if (r.system == system) return &r;
    return nullptr;
}

// The default looks the system up at each call and returns a pointer into the static table, so the
// caller does not own it.
esptoolSource& esptoolReleaseSlot() {
    static esptoolSource slot = [] { return esptoolReleaseFor(platform::systemName()); };
    return slot;
}

std::string findFileUnder(const std::string& dir, const std::string& name) { return util::findFileUnder(dir, name); }

std::string esptoolDir() { return settings::settingsFile("esptool"); }

util::Result<std::string> downloadEsptool(const esptoolRelease& release, const std::string& dir) {
    // The 200 MiB limit leaves ample room for the pinned archive of about 62 MiB while bounding
    // what is held in memory.
    auto reply = platform::httpsGet(release.url, {.time = std::chrono::minutes(10), .maxBytes = 200ull << 20});
    if (!reply) return util::fail("could not download esptool: " + reply.error());
    if (reply->status != 200) return util::fail("could not download esptool: HTTP " + reply->statusLine);
    // Compared before unzipInto, so a mismatching archive leaves no files in the folder. The
    // comparison is textual, so the pinned digest must be in the same letter case as sha256Hex
    // produces.
    if (util::sha256Hex(reply->body) != release.sha256)
        return util::fail("the downloaded esptool did not match its expected fingerprint");
    if (auto st = util::zip::unzipInto(reply->body, dir); !st) return util::fail(st.error());
    // The program is searched for by name in the whole tree, because the archive may put it in a
    // subfolder.
    std::string exe = findFileUnder(dir, release.exe);
    if (exe.empty()) return util::fail(release.exe + " not found after download");
    return exe;
}

util::Result<std::string> ensureEsptool() {
    // A set variable wins over everything and is returned as it stands, without a test that the
    // path exists.
    if (std::string path = platform::getEnv("VX_ESPTOOL"); !path.empty()) return path;
    const esptoolRelease* release = esptoolReleaseSlot()();
    if (!release) {
        for (const char* name : {"esptool", "esptool.py"})
            if (std::string found = platform::findProgram(name); !found.empty()) return found;
        return util::fail(
            "esptool was not found: install esptool 5 or later (for example with \"pipx install esptool\") or set "
            "VX_ESPTOOL to its path");
    }
    if (std::string found = findFileUnder(util::joinPath(platform::programDir(), "esptool"), release->exe); !found.empty())
        return found;
    const std::string dir = esptoolDir();
    if (std::string found = findFileUnder(dir, release->exe); !found.empty()) {
        // A copy that fails this test ends the run with an error; it is neither started nor
        // replaced by a fresh download.
        if (!platform::safeToStart(found, dir)) return util::fail(refusedText(dir));
        return found;
    }
    // The folder must be prepared before the download unpacks into it; if that fails, nothing is
    // fetched.
    if (auto st = prepareDir(dir); !st) return util::fail(st.error());
    flashSet([](FlashState& s) { s.Step = "Downloading the flashing tool (esptool, one time only)"; });
    flashLog("Downloading esptool...");
    auto exe = downloadEsptool(*release, dir);
    if (!exe) return util::fail(exe.error() + kNetworkHint);
    return exe;
}

}  // namespace firmware
