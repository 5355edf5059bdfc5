/*
 * Locates the flashing tool and runs it under a time limit. findBossac tries the environment
 * override, then the copy in the program folder, then the system's own program. runBossac passes
 * the tool's output through a line splitter, whose callback keeps the transcript and sorts lines
 * into progress and log, and then turns the way the run ended into a status.
 */
#include "firmware/bossac.h"

#include <array>

#include "firmware/flash_state.h"
#include "firmware/tool_output.h"
#include "platform/env.h"
#include "platform/process.h"
#include "util/digest.h"
#include "util/format.h"
#include "util/fs.h"
#include "util/text.h"

// Set by the Windows distribution build from the bossac.exe it ships.
#ifndef ZH_BOSSAC_SHA256
#define ZH_BOSSAC_SHA256 ""
#endif

namespace firmware {

namespace {

// Systems whose installation carries bossac, and where.
struct shippedTool {
    std::string_view system, folder, file;
};
// A system listed here uses its shipped copy or fails; findBossac does not go on to the system's
// own program for it.
constexpr std::array<shippedTool, 1> kShipped = {{{"windows-amd64", "bossac", "bossac.exe"}}};

}  // namespace

std::string_view shippedBossacDigest() { return ZH_BOSSAC_SHA256; }

util::Result<std::string> findBossac() {
    // The override is returned as given; the digest comparison below covers only the shipped copy.
    if (std::string path = platform::getEnv("VX_BOSSAC"); !path.empty()) return path;
    const std::string system = platform::systemName();
    for (const auto& s : kShipped) {
        if (s.system != system) continue;
        const std::string path = util::joinPath(util::joinPath(platform::programDir(), s.folder), s.file);
        auto bytes = util::readFile(path);
        if (!bytes)
            return util::fail("the flashing tool (bossac.exe) is missing from Helmsdeck's program folder: reinstall Helmsdeck");
        // A build without a digest has nothing to compare with, so that case is refused like a
        // mismatch.
        if (shippedBossacDigest().empty() || util::sha256Hex(*bytes) != shippedBossacDigest())
            return util::fail(
                "the flashing tool (bossac.exe) in Helmsdeck's program folder has been changed: reinstall Helmsdeck");
        return path;
    }
    if (std::string found = platform::findProgram("bossac"); !found.empty()) return found;
    return util::fail("the flashing tool bossac was not found: install it (the bossa-cli package) or set VX_BOSSAC to its path");
}

bossacRun runBossac(const std::string& tool, const std::vector<std::string>& args,
                    const std::function<void(int pct)>& progress) {
    bossacRun run;
    // Output arrives in pieces that need not end at a line's end, so it is gathered into lines
    // before a percentage is looked for. Progress lines enter the transcript too, but not the log.
    lineSplitter lines([&](const std::string& line) {
        run.output += line + "\n";
        if (auto pct = bossacPercent(line)) {
            if (progress) progress(*pct);
            return;
        }
        ctrlLog("  " + line);
    });
    auto r = platform::runHiddenWatched(tool, args, kBossacLimit, [&](std::string_view piece) { lines.feed(piece); });
    // Ends the splitter before the result is judged, so anything it still passes on reaches
    // run.output before that is cleared or returned.
    lines.finish();
    // Without a run result the transcript is dropped; after a timeout or a non-zero exit it stays
    // for the caller to read.
    if (!r) {
        run.output.clear();
        run.status = util::fail(r.error());
    } else if (r->timedOut) {
        run.status = util::fail("bossac did not finish within " + util::formatDuration(kBossacLimit));
    } else if (r->exitCode != 0) {
        run.status = util::fail(util::sprintf("exit status %d", r->exitCode));
    }
    return run;
}

}  // namespace firmware
