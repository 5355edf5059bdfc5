/*
 * Handles the optional OpenRGB component in two separate runs of the helper that share only the
 * choice file. askOpenRGB records the user's answer, and a later run reads it through
 * openRGBWanted before postOpenRGB makes the program present. A download goes through a temporary
 * archive and is unpacked into the target folder, which is then searched for the program.
 */
#include "setup/openrgb.h"

#include <filesystem>
#include <vector>

#include "platform/ask.h"
#include "platform/installer_actions.h"
#include "platform/process.h"
#include "rgb/openrgb_install.h"
#include "setup/fetch.h"
#include "setup/folders.h"
#include "setup/log.h"
#include "setup/postinstall.h"
#include "util/fs.h"
#include "util/text.h"

namespace setup {

namespace fs = std::filesystem;

namespace {

const char* const question =
    "Install OpenRGB?\n\n"
    "Zentrova Helmsdeck uses OpenRGB to control motherboard ARGB headers. Setup will download it from the "
    "OpenRGB project (internet access needed) and start its SDK server each time you log on.\n\n"
    "Choose No to skip it. You can install OpenRGB later by hand.";

}  // namespace

std::string choiceFile() { return util::joinPath(progDataDir(), "openrgb.choice"); }

void askOpenRGB() {
    std::error_code ec;
    fs::create_directories(util::u8path(progDataDir()), ec);
    const bool yes = platform::askYesNo("Zentrova Helmsdeck", question);
    // The shared data folder is open to every user: the write never follows a planted link.
    (void)util::writeFileAtomic(choiceFile(), yes ? "1" : "0");
    logln("OpenRGB choice:", yes ? "yes" : "no");
}

// Only a lone "0" declines: "0" followed by a line break is no, while "1", an empty file or any
// other text is yes.
bool choiceSaysYes(const std::string& content) { return util::trim(content) != "0"; }

bool openRGBWanted() {
    auto content = util::readFile(choiceFile(), 4096);
    return !content || choiceSaysYes(*content);
}

util::Result<std::string> openRGBAsset() { return rgb::orgbAsset(installerAgent); }

// Tries the sources in order and stops at the first that both downloads and unpacks, so a broken
// archive leads to the next source just as a failed download does. Both use the same temporary
// path. Only the last source's error is returned.
util::Result<std::string> fetchOpenRGB(const std::string& dir) {
    auto tmp = tempFile::create(".zip");
    if (!tmp) return util::fail(tmp.error());
    const rgb::orgbSources src = rgb::orgbSourcesSlot();
    struct source {
        std::string url, sha256;  // no digest: the release API's asset, over HTTPS from the project
    };
    std::vector<source> sources;
    // A failed lookup is not reported; it just leaves the fallback as the only source.
    if (auto asset = openRGBAsset()) sources.push_back({*asset, ""});
    sources.push_back({src.fallbackUrl, src.fallbackSha256});
    std::string lastErr;
    for (const auto& s : sources) {
        util::Status st = download(s.url, tmp->path());
        if (st) {
            st = s.sha256.empty() ? extractZip(tmp->path(), dir, "")
                                  : extractChecked(tmp->path(), s.sha256, "OpenRGB archive", s.url, dir, "");
        }
        if (st) return s.url;
        lastErr = st.error();
    }
    return util::fail(lastErr);
}

std::string findOpenRGB(const std::string& dir) {
    return util::findLastFileUnder(dir, platform::programFileName(rgb::orgbProgram));
}

void postOpenRGB(const std::string& installDir) {
    const std::string dir = util::joinPath(installDir, "OpenRGB");
    std::error_code ec;
    fs::create_directories(util::u8path(dir), ec);
    // A copy found at any depth below the folder counts as present, whatever its release, so
    // running the action again downloads nothing.
    if (std::string found = findOpenRGB(dir); !found.empty()) {
        logln("OpenRGB already present:", found);
    } else {
        logln("downloading OpenRGB");
        auto from = fetchOpenRGB(dir);
        if (!from) {
            logln("OpenRGB download FAILED (check internet):", from.error());
            return;
        }
        logln("OpenRGB from", *from);
        // Unpacking can succeed with an archive that does not hold the program, so the folder is
        // searched again. Both early returns leave the scheduled task taskOpenRGB registered; it
        // is deleted only once the program is there.
        if (findOpenRGB(dir).empty()) {
            logln("OpenRGB.exe not found in the download");
            return;
        }
    }
    (void)platform::deleteScheduledTask(taskOpenRGB);
    logln("OpenRGB ready; the background service starts its SDK server");
}

}  // namespace setup
