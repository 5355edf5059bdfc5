/*
 * Finds, installs and starts the OpenRGB program, for either the service or a user. An ordered
 * list of folders is searched, the caller's role decides which of them count, and the folder's
 * rights are checked before the program is launched. An installation prepares the caller's folder,
 * tries the latest release and then a fixed fallback archive, and ends by starting the server. It
 * can run on a detached thread, which reports through a state record shared under a mutex. A
 * separate check starts the server again when nothing answers at its address.
 */
#include "rgb/openrgb_install.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <random>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/actions.h"
#include "platform/download.h"
#include "platform/env.h"
#include "platform/folder_rights.h"
#include "platform/process.h"
#include "settings/agent.h"
#include "settings/paths.h"
#include "settings/requests.h"
#include "settings/shared_dir.h"
#include "util/digest.h"
#include "util/fs.h"
#include "util/json_read.h"
#include "util/tcp.h"
#include "util/text.h"
#include "util/zip.h"

namespace rgb {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Used both in orgbOwnDir and in the scan of users' profiles; the two must build the same path for
// the duplicate test in searchPlaces to work.
const char* const appFolder = "Zentrova Helmsdeck";
const char* const downloadingText = "Downloading OpenRGB...";
const char* const installedText = "OpenRGB installed. Its SDK server is starting.";

std::mutex orgbInstallMu;
orgbInstall installState;  // guarded by orgbInstallMu

// When this process last started OpenRGB; zero before the first start.
std::atomic<long long> lastOpenRGBStartNs{0};

struct place {
    std::string dir;
    bool profile = false;  // a user's profile folder: never started from by the service
};

// The places in the order they are searched: the settings folder's, the one under Program
// Files, then users' own folders.
std::vector<place> searchPlaces() {
    // The order matters, because searches take the first folder that holds the program. This first
    // one is also where the service installs.
    std::vector<place> out{{orgbUserDir()}};
    if (std::string pf = platform::getEnv("ProgramFiles"); !pf.empty())
        out.push_back({util::joinPath(util::joinPath(pf, appFolder), "OpenRGB")});
    std::vector<std::string> profiles;
    if (std::string drive = platform::getEnv("SystemDrive"); !drive.empty()) {
        std::error_code ec;
        const fs::path users = util::u8path(drive + "\\Users");
        // Errors go to ec instead of being thrown: a Users folder that cannot be listed ends the
        // loop and leaves what was found so far.
        for (fs::directory_iterator it(users, ec), end; !ec && it != end; it.increment(ec)) {
            const fs::path dir = it->path() / "AppData" / "Local" / appFolder / "OpenRGB";
            // Has its own error code, so that one profile that cannot be examined does not end the
            // loop over the others.
            std::error_code e1;
            if (fs::is_directory(dir, e1)) profiles.push_back(util::pathString(dir));
        }
        // Directory iteration has no fixed order; sorting makes repeated searches visit the
        // profiles alike.
        std::sort(profiles.begin(), profiles.end());
    }
    // Added even when the folder does not exist yet, unless the scan already listed the very same
    // path text.
    if (std::string own = orgbOwnDir(); std::find(profiles.begin(), profiles.end(), own) == profiles.end())
        profiles.push_back(own);
    for (auto& p : profiles) out.push_back({p, true});
    return out;
}

std::string exeName() { return platform::programFileName(orgbProgram); }

// State and message change under one lock, so orgbStatus cannot return a new state with an old
// message.
void setState(const std::string& state, const std::string& msg) {
    std::lock_guard lock(orgbInstallMu);
    installState = {state, msg};
}

std::string refusedText(const std::string& dir) {
    return "OpenRGB in " + dir + " can be changed by other users of this PC, so it is not started";
}

// The service's folder is protected when it is made; one found open is protected again, and
// refused when that does not hold.
util::Status prepareServiceDir(const std::string& dir) {
    return settings::ensureProtectedFolder(dir, refusedText(dir));
}

util::Status prepareOwnDir(const std::string& dir) {
    std::error_code ec;
    fs::create_directories(util::u8path(dir), ec);
    if (ec) return util::fail("mkdir " + dir + ": " + ec.message());
    // Full rights for the owner, read and execute for others (0755). ec is not looked at
    // afterwards, so a failure here does not stop the installation.
    fs::permissions(util::u8path(dir), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                           fs::perms::others_read | fs::perms::others_exec, ec);
    return {};
}

std::string tempZipPath() {
    std::random_device rd;
    // Random numbers in the name keep installations that run at the same time from writing to one
    // file.
    return util::joinPath(platform::tempDir(), "openrgb-" + std::to_string(rd()) + std::to_string(rd()) + ".zip");
}

// Downloads one candidate and unpacks it; `sha256`, when given, must match before anything is
// unpacked. The archive is read once, so the bytes checked are the bytes unpacked.
util::Status fetchAndUnpack(const std::string& url, const std::string& sha256, const std::string& tmp,
                            const std::string& dir) {
    if (auto st = platform::downloadFile(url, tmp); !st) return st;
    // Reads at most 512 MiB (512 << 20 bytes) into memory; checking and unpacking then work on
    // this buffer, not on the file.
    auto bytes = util::readFile(tmp, size_t(512) << 20);
    if (!bytes) return util::fail("not a valid zip: " + bytes.error());
    // An empty sha256 skips the comparison. Otherwise the hex texts are compared as they are, so
    // the expected one must use the same letter case as sha256Hex.
    if (!sha256.empty() && util::sha256Hex(*bytes) != sha256)
        return util::fail("the downloaded OpenRGB archive did not match its expected fingerprint");
    // Listing the entries first rejects a broken archive before unpacking writes to the folder.
    if (auto entries = util::zip::list(*bytes); !entries) return util::fail("not a valid zip: " + entries.error());
    return util::zip::unzipInto(*bytes, dir);
}

struct assetRec {
    std::string name, url;
};
struct releaseRec {
    std::vector<assetRec> assets;
};

}  // namespace

// Gives a reference to the one shared record, so a caller can replace the addresses. No lock
// covers it; changes belong before an installation starts.
orgbSources& orgbSourcesSlot() {
    static orgbSources s{
        "https://codeberg.org/api/v1/repos/OpenRGB/OpenRGB/releases/latest",
        "https://codeberg.org/OpenRGB/OpenRGB/releases/download/release_1.1/OpenRGB_1.1_Windows_64_8e16de2.zip",
        "63291726c6fc84eb479ef2ee752e97e1187f6ce9c49fd27eee40ded588a8172a",
    };
    return s;
}

std::string orgbUserDir() { return settings::settingsFile("OpenRGB"); }

std::string orgbOwnDir() {
    // The first variable that is set wins: LOCALAPPDATA, then XDG_DATA_HOME, then .local/share
    // under HOME. With HOME=/home/u the base is /home/u/.local/share; without HOME it is relative
    // to the current folder.
    std::string base = platform::getEnv("LOCALAPPDATA");
    if (base.empty()) base = platform::getEnv("XDG_DATA_HOME");
    if (base.empty()) {
        const std::string home = platform::getEnv("HOME");
        base = util::joinPath(util::joinPath(home.empty() ? "." : home, ".local"), "share");
    }
    return util::joinPath(util::joinPath(base, appFolder), "OpenRGB");
}

// Looks in other users' profiles too and checks no rights, so a hit shows that the program is
// present, not that it may be started; openRGBToStart decides that.
std::string findOpenRGBExe() {
    for (const auto& p : searchPlaces())
        if (std::string exe = util::findFileUnder(p.dir, exeName()); !exe.empty()) return exe;
    return {};
}

util::Result<std::string> openRGBToStart(orgbStarter who) {
    const std::string own = orgbOwnDir();
    for (const auto& p : searchPlaces()) {
        // The service skips all profile folders; a user skips those of others but keeps their own.
        if (p.profile && (who == orgbStarter::service || p.dir != own)) continue;
        std::string exe = util::findFileUnder(p.dir, exeName());
        if (exe.empty()) continue;
        // The first copy found decides: if others can change its folder, the search ends with an
        // error and does not go on to a later place.
        if (!platform::safeToStart(exe, p.dir)) return util::fail(refusedText(p.dir));
        return exe;
    }
    // Not found is a success with an empty string, so callers must test both the result and the
    // text.
    return std::string();
}

util::Status startOpenRGBServer(orgbStarter who) {
    auto exe = openRGBToStart(who);
    if (!exe) return util::fail(exe.error());
    if (exe->empty()) return util::fail("OpenRGB.exe was not found");
    // The program's own folder becomes its working directory.
    const std::string dir = util::pathString(util::u8path(*exe).parent_path());
    auto pid = platform::startDetached(*exe, {"--server", "--startminimized"}, dir);
    if (!pid) return util::fail(pid.error());
    // Stored only after a successful start, as raw clock ticks that keepOpenRGBServer turns back
    // into a time.
    lastOpenRGBStartNs = util::now().time_since_epoch().count();
    return {};
}

orgbInstall orgbStatus() {
    std::lock_guard lock(orgbInstallMu);
    return installState;
}

bool startOpenRGBInstall(orgbStarter who) {
    {
        std::lock_guard lock(orgbInstallMu);
        // Test and change happen under the same lock, so of two simultaneous calls only one starts
        // a thread.
        if (installState.State == "working") return false;
        installState = {"working", downloadingText};
    }
    // The thread outlives this call, hence the copy of who. Being detached, it hands back its
    // outcome through installState, and leaving "working" lets a later call try again.
    std::thread([who] {
        util::Status st = installOpenRGB(who);
        if (st) setState("done", installedText);
        else setState("error", st.error());
    }).detach();
    return true;
}

util::Result<std::string> orgbAsset() {
    auto reply = platform::httpsGet(orgbSourcesSlot().releaseApi, {.time = 30s, .maxBytes = 4u << 20});
    if (!reply) return util::fail(reply.error());
    if (reply->status != 200) return util::fail("HTTP " + std::to_string(reply->status) + " from the OpenRGB release API");
    releaseRec rel;
    auto readAsset = [](util::jsonFields& r, assetRec& a) {
        r.get("name", a.name).get("browser_download_url", a.url);
    };
    auto readRelease = [&](util::jsonFields& r, releaseRec& x) { r.get("assets", x.assets, readAsset); };
    if (auto st = util::decodeJSONText(reply->body, rel, "release", readRelease); !st) return util::fail(st.error());
    // Takes the first match in the order of the reply. The test is case-sensitive; a name such as
    // OpenRGB_1.1_Windows_64_8e16de2.zip passes.
    for (const auto& a : rel.assets)
        if (a.name.find("Windows_64") != std::string::npos && a.name.ends_with(".zip")) return a.url;
    return util::fail("no Windows 64-bit portable zip in the latest OpenRGB release");
}

util::Status installOpenRGB(orgbStarter who) {
    const std::string dir = who == orgbStarter::service ? orgbUserDir() : orgbOwnDir();
    if (auto st = who == orgbStarter::service ? prepareServiceDir(dir) : prepareOwnDir(dir); !st) return st;
    const std::string tmp = tempZipPath();
    // Removes the temporary file on each way out of the function; the error code swallows the case
    // where no file was made.
    struct cleanup {
        std::string path;
        ~cleanup() {
            std::error_code ec;
            fs::remove(util::u8path(path), ec);
        }
    } removeAtEnd{tmp};

    const orgbSources src = orgbSourcesSlot();
    struct candidate {
        std::string url, sha256;
    };
    std::vector<candidate> candidates;
    // A failed release query is not fatal: the list then holds just the fallback. The latest
    // release comes without a fingerprint, the fallback with one.
    if (auto asset = orgbAsset()) candidates.push_back({*asset, ""});
    candidates.push_back({src.fallbackUrl, src.fallbackSha256});
    std::string lastErr;
    bool done = false;
    for (const auto& c : candidates) {
        if (auto st = fetchAndUnpack(c.url, c.sha256, tmp, dir); !st) {
            // Overwritten by each failure, so when both candidates fail the message gives the
            // fallback's error.
            lastErr = st.error();
            continue;
        }
        done = true;
        break;
    }
    if (!done) return util::fail("OpenRGB download failed (check your internet connection): " + lastErr);
    // An archive can unpack without error and still not hold the program.
    if (util::findFileUnder(dir, exeName()).empty()) return util::fail("OpenRGB.exe was not found in the download");
    // Searches the places from the top again, so a copy in an earlier place is started in
    // preference to the one just unpacked.
    return startOpenRGBServer(who);
}

util::Status installOpenRGBUser() { return installOpenRGB(orgbStarter::user); }

void keepOpenRGBServer() {
    auto exe = openRGBToStart(orgbStarter::service);
    if (!exe || exe->empty()) return;
    const long long last = lastOpenRGBStartNs;
    // Gives a server that this process started time to come up: 90 seconds after a start nothing
    // is done, after 130 the checks go on. Zero means no start yet and skips the wait.
    if (last != 0 && util::now() - util::SysTime(util::SysTime::duration(last)) < 120s) return;
    if (util::tcpAccepts(orgbAddress, 800ms)) return;
    // A server that runs but does not answer is left alone.
    if (platform::programRunning(orgbProgram)) return;
    (void)startOpenRGBServer(orgbStarter::service);
}

std::string openrgbRequestPath() { return settings::settingsFile("openrgb.request"); }

// The request file's modification time stands for the time of the request; its content is not read
// here.
util::SysTime openrgbRequestTime() { return util::modTimeSys(openrgbRequestPath()); }

}  // namespace rgb
