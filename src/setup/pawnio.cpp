/*
 * Installs the PawnIO driver through its own setup program. installPawnIO downloads from one
 * source after the other until refusal has no objection, then runSetup starts the accepted file
 * and pawnSetupOutcome translates its exit code. Both sources share one temporary file, so a
 * refused download and its successor use the same path.
 */
#include "setup/pawnio.h"

#include <filesystem>

#include "monitor/hwrepair.h"
#include "platform/actions.h"
#include "platform/folder_rights.h"
#include "platform/process.h"
#include "platform/installer_actions.h"
#include "setup/fetch.h"
#include "setup/log.h"
#include "setup/run.h"
#include "util/fs.h"
#include "util/format.h"
#include "util/text.h"

namespace setup {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Exit codes of a setup that succeeded but needs (or started) a restart of Windows.
constexpr int restartRequired = 3010;
constexpr int restartStarted = 1641;

// `pinned` selects the proof that refusal asks for: a fixed digest when true, the publisher's
// signature when false, since the contents behind the latest address are not known in advance.
struct pawnSource {
    std::string url;
    bool pinned;
};

// Why a downloaded setup may not run; empty when it may.
std::string refusal(const pawnSource& s, const std::string& file, const monitor::repairSources& src) {
    if (s.pinned) {
        if (fileSHA256(file) != src.pawnPinnedSha256)
            return util::sprintf("PawnIO setup from %s did not match its expected SHA-256", s.url.c_str());
        return {};
    }
    if (!signedByPawnIO(file)) return util::sprintf("PawnIO setup from %s is not validly signed", s.url.c_str());
    return {};
}

util::Status runSetup(const std::string& file) {
    std::error_code ec;
    // Adds the owner's right to execute and keeps the other permissions. A failure is ignored
    // here; if the file then cannot be started, run reports it.
    fs::permissions(util::u8path(file), fs::perms::owner_exec, fs::perm_options::add, ec);
    // Nobody else may have changed the file since it was checked.
    if (platform::writableByOthers(file))
        return util::fail("PawnIO setup did not run: " + file + " can be changed by other users");
    // After 300 seconds run ends the program and returns exit code -1, which pawnSetupOutcome
    // treats as a failure.
    return pawnSetupOutcome(run(300s, file, {"-install", "-silent"}), pawnIOInstalled);
}

}  // namespace

// A negative exit code covers both a setup that did not start and one ended at its time limit. The
// check is passed in as a function because it must be made after the setup has ended, and only
// exit code 0 calls it.
util::Status pawnSetupOutcome(const runResult& r, const std::function<bool()>& installed) {
    if (r.exitCode < 0)
        return util::fail("PawnIO setup did not run: " + util::errorOf(r.err) + " " + util::firstLine(r.output));
    if (r.exitCode == restartRequired || r.exitCode == restartStarted) {
        logln("PawnIO installed; Windows needs a restart to finish");
        return {};
    }
    if (r.exitCode == 0) {
        if (installed()) return {};
        return util::fail("PawnIO setup finished but PawnIO is not installed");
    }
    return util::fail(util::sprintf("PawnIO setup returned %d %s", r.exitCode, util::firstLine(r.output).c_str()));
}

bool pawnIOInstalled() {
    // The driver service, its folders, then the machine's list of installed programs.
    return monitor::pawnIOInstalled() || platform::uninstallEntryMentions("PawnIO");
}

std::string fileSHA256(const std::string& path) { return monitor::sha256File(path); }

// Status and signer must both match: a valid signature of another publisher is refused, and so is
// a file whose signature cannot be read.
bool signedByPawnIO(const std::string& path) {
    auto sig = platform::fileSignature(path);
    return sig && sig->status == "Valid" && sig->signer == monitor::repairSourcesSlot().pawnSigner;
}

util::Status installPawnIO() {
    if (pawnIOInstalled()) return {};
    auto tmp = tempFile::create(platform::programFileName("-PawnIO_setup"));
    if (!tmp) return util::fail(tmp.error());
    const monitor::repairSources src = monitor::repairSourcesSlot();
    std::string lastErr;
    bool accepted = false;
    // The pinned release comes first; the latest one is fetched only when the pinned one fails to
    // download or is refused.
    for (const pawnSource& s : {pawnSource{src.pawnPinnedUrl, true}, pawnSource{src.pawnLatestUrl, false}}) {
        if (auto st = download(s.url, tmp->path()); !st) {
            logln("PawnIO download failed from", s.url, ":", st);
            lastErr = st.error();
            continue;
        }
        // An empty text means accepted. Otherwise it stays in lastErr, so if both sources fail the
        // returned error names only the second, while the log holds both.
        lastErr = refusal(s, tmp->path(), src);
        if (lastErr.empty()) {
            accepted = true;
            break;
        }
        logln(lastErr);
    }
    if (!accepted) return util::fail("could not download PawnIO: " + lastErr);
    return runSetup(tmp->path());
}

}  // namespace setup
