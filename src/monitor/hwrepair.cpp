/*
 * Restores LibreHardwareMonitor's program files and installs the PawnIO driver. repairLHM works
 * from the shipped archive alone, while reinstallLHM prefers a download and falls back to that
 * archive; both end in unpackLHM. The driver goes through ensurePawnIO, which spaces out attempts,
 * and pawnAttempt, which fetches a setup, has it accepted and runs it. The time of the last
 * attempt is shared under `pawnMu`, and the sources and the driver check sit in replaceable slots.
 * A reinstall must have its archive before it stops the running program, and handles the driver
 * before starting the program again.
 */
#include "monitor/hwrepair.h"

#include <filesystem>
#include <mutex>
#include <system_error>

#include "monitor/tools.h"
#include "monitor/watchdog.h"
#include "platform/actions.h"
#include "platform/download.h"
#include "platform/env.h"
#include "platform/folder_rights.h"
#include "platform/process.h"
#include "settings/agent.h"
#include "settings/paths.h"
#include "util/digest.h"
#include "util/fs.h"
#include "util/zip.h"

namespace monitor {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// reinstallLHM finishes by waiting for `lhmAddress` to answer, so the web server must stay
// switched on here and the port must change together with that address.
const char* const lhmConfigText =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<configuration>\n"
    "  <appSettings>\n"
    "    <add key=\"runWebServerMenuItem\" value=\"true\" />\n"
    "    <add key=\"listenerPort\" value=\"8085\" />\n"
    "    <add key=\"startMinMenuItem\" value=\"true\" />\n"
    "    <add key=\"minTrayMenuItem\" value=\"true\" />\n"
    "  </appSettings>\n"
    "</configuration>\n";

namespace {

const char* const missingText =
    "LibreHardwareMonitor is missing and the copy that comes with Zentrova Helmsdeck is not there "
    "either: reinstall Zentrova Helmsdeck";
const char* const antivirusText =
    "LibreHardwareMonitor was unpacked but its program is missing - an antivirus may be removing it; "
    "allow LibreHardwareMonitor.exe in your antivirus";
const char* const pawnWaitText =
    "PawnIO (the sensor driver) is not installed; Helmsdeck will try again shortly";

// The attempt lock is held for a whole attempt, so attempts never overlap.
std::mutex pawnMu;
util::SysTime lastPawnAttempt{};  // guarded by pawnMu; zero: never

std::string lhmDir() { return util::joinPath(installDir(), lhmProgram); }
std::string lhmConfigPath() { return util::joinPath(lhmDir(), "LibreHardwareMonitor.config"); }

void writeLHMConfig() {
    const std::string path = lhmConfigPath();
    if (!util::writeFileAtomic(path, lhmConfigText)) return;  // a write error is ignored
    std::error_code ec;
    fs::permissions(util::u8path(path),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read,
                    ec);
}

void makeLHMDir() {
    std::error_code ec;
    fs::create_directories(util::u8path(lhmDir()), ec);
}

// Unpacks archive bytes already checked (or shipped) into LibreHardwareMonitor's folder.
util::Status unpackLHM(std::string_view archive) {
    makeLHMDir();
    if (auto st = util::zip::unzipInto(archive, lhmDir()); !st)
        return util::fail("could not unpack LibreHardwareMonitor: " + st.error());
    // A successful unpack does not prove the program is still there, so it is looked for again
    // before the result counts as good.
    if (!util::fileExists(lhmExe())) return util::fail(antivirusText);
    // Written after unpacking, so that it replaces a settings file of the same name that came out
    // of the archive.
    writeLHMConfig();
    return {};
}

util::Result<std::string> readArchive(const std::string& path) {
    // The limit is 512 << 20 = 536870912 bytes, the same as for the downloaded archive in
    // reinstallLHM.
    auto bytes = util::readFile(path, size_t(512) << 20);
    if (!bytes) return util::fail("not a valid zip: " + bytes.error());
    return bytes;
}

// The setup is fetched afresh: whatever lay under its name before is removed, never written
// through.
util::Status fetchInto(const std::string& url, const std::string& path) {
    std::error_code ec;
    fs::remove(util::u8path(path), ec);
    return platform::downloadFile(url, path);
}

// Whether a downloaded PawnIO setup may run: the pinned one by its digest, the latest by its
// signature and signer. The error says why not.
util::Status acceptPawnSetup(bool pinned, const std::string& file, const repairSources& src) {
    if (pinned) {
        // sha256File gives an empty string for a file it cannot read, which equals no real digest,
        // so an unreadable setup is refused too.
        if (sha256File(file) != src.pawnPinnedSha256)
            return util::fail("the downloaded PawnIO setup did not match its expected fingerprint");
        return {};
    }
    // "Valid" alone only says someone signed it; the signer must be PawnIO's own.
    auto sig = platform::fileSignature(file);
    // The signer is compared as a whole string: a setup signed under a subject that differs in any
    // character is refused until `pawnSigner` is changed.
    if (!sig || sig->status != "Valid" || sig->signer != src.pawnSigner)
        return util::fail("the downloaded PawnIO setup is not validly signed");
    return {};
}

util::Status runPawnSetup(const std::string& file) {
    std::error_code ec;
    // Adds the owner's right to execute and leaves the other rights as they are; a failure is
    // ignored here and shows when the setup is run.
    fs::permissions(util::u8path(file), fs::perms::owner_exec, fs::perm_options::add, ec);
    // Nobody else may have changed the file since it was checked.
    if (platform::writableByOthers(file)) return util::fail("PawnIO setup did not run: " + file + " can be changed by other users");
    auto run = platform::runHidden(file, {"-install", "-silent"}, std::chrono::minutes(30));
    if (!run) return util::fail("PawnIO setup did not run: " + run.error());
    if (run->timedOut) return util::fail("PawnIO setup did not run: it did not finish within 30 minutes");
    const int code = run->exitCode;
    // 1641 and 3010 are the Windows Installer codes for success with a restart begun or still
    // needed, so a driver that waits for a restart also counts as installed.
    if (code == 0 || code == 1641 || code == 3010) return {};
    return util::fail("PawnIO setup failed (code " + std::to_string(code) + ")");
}

pawnResult pawnAttempt(const repairSources& src) {
    const std::string file = util::joinPath(platform::tempDir(), "ZH-PawnIO_setup.exe");
    // Set up before the first download, so every return below, failed or not, removes the setup
    // file.
    struct cleanup {
        std::string path;
        ~cleanup() {
            std::error_code ec;
            fs::remove(util::u8path(path), ec);
        }
    } removeAtEnd{file};

    // Tried in this order: the latest setup is fetched only when the pinned one could not be
    // downloaded or was refused. Both use the same file name, and fetchInto removes the refused
    // one first. The URLs are references into `src`, not copies.
    const struct {
        bool pinned;
        const std::string& url;
    } sources[] = {{true, src.pawnPinnedUrl}, {false, src.pawnLatestUrl}};
    // Holds the error of the last source tried only: when the pinned setup fails its digest and
    // the latest cannot be downloaded, the caller reads about the download.
    std::string lastErr = "no source";
    bool accepted = false;
    for (const auto& s : sources) {
        if (auto st = fetchInto(s.url, file); !st) {
            lastErr = st.error();
            continue;
        }
        if (auto st = acceptPawnSetup(s.pinned, file, src); !st) {
            lastErr = st.error();
            continue;
        }
        accepted = true;
        break;
    }
    if (!accepted)
        return {false, util::fail("PawnIO (the sensor driver) is not installed and could not be downloaded: " + lastErr)};
    // A setup that was accepted but failed to run ends the attempt; the other source is not tried.
    if (auto st = runPawnSetup(file); !st) return {false, st};
    return {true, {}};
}

}  // namespace

repairSources& repairSourcesSlot() {
    // The values follow the order of the members of repairSources. A pinned URL and the digest
    // after it must change together, or its download is refused. The latest setup changes behind a
    // fixed URL, so it has a signer instead of a digest.
    static repairSources s{
        "https://github.com/LibreHardwareMonitor/LibreHardwareMonitor/releases/download/v0.9.6/LibreHardwareMonitor.zip",
        "086d9f1b5a99e643edc2cfaaac16051685b551e4c5ac0b32a57c58c0e529c001",
        "https://github.com/namazso/PawnIO.Setup/releases/download/2.2.0/PawnIO_setup.exe",
        "1f519a22e47187f70a1379a48ca604981c4fcf694f4e65b734aaa74a9fba3032",
        "https://github.com/namazso/PawnIO.Setup/releases/latest/download/PawnIO_setup.exe",
        "E=admin@namazso.eu, CN=namazso.eu, O=namazso, L=Debrecen, C=HU",
    };
    return s;
}

std::string lhmShippedZip() { return util::joinPath(installDir(), "LibreHardwareMonitor.zip"); }

util::Status repairLHM() {
    if (util::fileExists(lhmExe())) return {};
    const std::string shipped = lhmShippedZip();
    if (!util::fileExists(shipped)) return util::fail(missingText);
    auto archive = readArchive(shipped);
    if (!archive) return util::fail("could not unpack LibreHardwareMonitor: " + archive.error());
    return unpackLHM(*archive);
}

bool pawnIOInstalled() {
    // PawnIO is a Windows driver; elsewhere the sensors are read without it.
    if (!platform::systemName().starts_with("windows")) return true;
    // A failed query counts like a "no": the folder check below then decides.
    if (auto r = platform::driverInstalled("PawnIO"); r && *r) return true;
    for (const char* var : {"ProgramFiles", "ProgramFiles(x86)"}) {
        const std::string dir = platform::getEnv(var);
        std::error_code ec;
        if (!dir.empty() && fs::exists(util::u8path(util::joinPath(dir, "PawnIO")), ec)) return true;
    }
    return false;
}

std::function<bool()>& pawnIOCheck() {
    static std::function<bool()> check = pawnIOInstalled;
    return check;
}

std::string sha256File(const std::string& path) {
    auto bytes = util::readFile(path);
    if (!bytes) return {};
    return util::sha256Hex(*bytes);
}

pawnResult ensurePawnIO() {
    // Checked before taking the lock, so with the driver in place nobody waits for a running
    // attempt.
    if (pawnIOCheck()()) return {false, {}};
    std::lock_guard lock(pawnMu);
    // Read once the lock is held; a time taken before a long wait could lie before the attempt
    // that just ended.
    const util::SysTime now = util::now();
    // After an attempt at 12:00 a call at 12:04 is turned away and one at 12:10 goes ahead.
    if (lastPawnAttempt != util::SysTime{} && now - lastPawnAttempt < 10min) return {false, util::fail(pawnWaitText)};
    // Noted before the attempt runs, so a failed one also starts the 10 minutes. Calls turned away
    // above do not prolong them.
    lastPawnAttempt = now;
    return pawnAttempt(repairSourcesSlot());
}

void pawnForgetAttempt() {
    // Waits for a running attempt to end. The mutex is not recursive, so this must not be called
    // from inside an attempt.
    std::lock_guard lock(pawnMu);
    lastPawnAttempt = {};
}

util::Status reinstallLHM(const std::function<void(const std::string&)>& progress) {
    const repairSources src = repairSourcesSlot();
    const std::string download = util::joinPath(platform::tempDir(), "ZH-LibreHardwareMonitor.zip");
    struct cleanup {
        std::string path;
        ~cleanup() {
            std::error_code ec;
            fs::remove(util::u8path(path), ec);
        }
    } removeAtEnd{download};

    progress("Downloading LibreHardwareMonitor...");
    // The archive is read once: the bytes whose digest was checked are the bytes unpacked.
    std::string archive;
    // Doubles as the flag: while it stays empty, `archive` holds the verified download; any text
    // means the shipped copy is used.
    std::string why;
    if (auto st = fetchInto(src.lhmUrl, download); !st) {
        why = st.error();
    } else if (auto bytes = util::readFile(download, size_t(512) << 20); !bytes) {
        why = bytes.error();
    } else if (util::sha256Hex(*bytes) != src.lhmSha256) {
        why = "the download did not match its expected fingerprint";
    } else {
        archive = std::move(*bytes);
    }
    if (!why.empty()) {
        if (!util::fileExists(lhmShippedZip()))
            return util::fail("could not download LibreHardwareMonitor (" + why +
                              "), and the copy that comes with Helmsdeck is missing");
        progress("Download failed; using the copy that comes with Helmsdeck...");
        auto shipped = readArchive(lhmShippedZip());
        if (!shipped) return util::fail("could not unpack LibreHardwareMonitor: " + shipped.error());
        archive = std::move(*shipped);
    }

    // Only now is the running program disturbed: a reinstall that found no archive has returned
    // above and left it alone.
    progress("Installing LibreHardwareMonitor...");
    (void)platform::stopProgram(lhmProgram);
    // Windows does not let the file of a running program be overwritten; the pause gives the
    // stopped process time to end.
    util::sleepFor(1s);
    if (auto st = unpackLHM(archive); !st) return st;

    if (!pawnIOCheck()()) {
        progress("Installing the sensor driver (PawnIO)...");
        // Without this, an attempt less than 10 minutes old would make ensurePawnIO refuse.
        pawnForgetAttempt();
        pawnResult pawn = ensurePawnIO();
        // A driver failure is only recorded for the agent; the reinstall goes on and can still
        // succeed.
        settings::agentUpdate([&](settings::agentInfo& a) { a.PawnErr = util::errorOf(pawn.err); });
    }

    progress("Starting LibreHardwareMonitor...");
    if (auto st = startLHMDirect(); !st) return st;
    // Checks the port up to 20 times with a second's sleep after each miss, so slow checks stretch
    // the wait beyond 20 seconds.
    for (int i = 0; i < 20; ++i) {
        if (portOpen(lhmAddress)) return {};
        util::sleepFor(1s);
    }
    return util::fail("LibreHardwareMonitor was installed but did not start its web server within 20 seconds");
}

std::string lhmRequestPath() { return settings::settingsFile("lhm.request"); }

util::SysTime lhmRequestTime() { return util::modTimeSys(lhmRequestPath()); }

}  // namespace monitor
