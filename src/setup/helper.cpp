/*
 * Turns one command line into one setup action. The switches are parsed into an options record,
 * the folder option is reduced to a usable installation folder, and the log is opened before the
 * action starts and closed after it. The actions return nothing, so their outcome shows only in
 * the log and not in the exit code.
 */
#include "setup/helper.h"

#include <filesystem>

#include "platform/console.h"
#include "setup/cleanup.h"
#include "setup/folders.h"
#include "setup/log.h"
#include "setup/openrgb.h"
#include "setup/postinstall.h"
#include "util/flags.h"
#include "util/fs.h"
#include "util/text.h"

namespace setup {

namespace fs = std::filesystem;

namespace {

struct helperOptions {
    bool prefiles = false, kill = false, postinstall = false, preuninstall = false;
    bool openrgb = false, askopenrgb = false, pawnio = false;
    std::string dir;
};

// The first action that applies; only one runs even when several switches are given.
void runAction(const helperOptions& o, const std::string& installDir) {
    // The order is the precedence: with "prefiles" and "postinstall" both given, only cleanOld
    // runs. "pawnio" is no action of its own; it only changes what postInstall does.
    if (o.prefiles) return cleanOld();
    if (o.kill) return killAll();
    if (o.postinstall) return postInstall(installDir, o.pawnio);
    if (o.preuninstall) return preUninstall(installDir);
    if (o.askopenrgb) return askOpenRGB();
    if (o.openrgb) {
        if (openRGBWanted()) postOpenRGB(installDir);
        else logln("OpenRGB skipped (not selected)");
    }
}

}  // namespace

int helperMain(const std::vector<std::string>& args) {
    helperOptions o;
    util::FlagSet flags{args.empty() ? std::string("setup-helper") : args[0], {}};
    flags.boolVar(&o.prefiles, "prefiles", false, "");
    flags.boolVar(&o.kill, "kill", false, "");
    flags.boolVar(&o.postinstall, "postinstall", false, "");
    flags.boolVar(&o.preuninstall, "preuninstall", false, "");
    flags.boolVar(&o.openrgb, "openrgb", false, "");
    flags.boolVar(&o.askopenrgb, "askopenrgb", false, "");
    flags.stringVar(&o.dir, "dir", defaultInstallDir(), "");
    flags.boolVar(&o.pawnio, "pawnio", false, "");
    std::vector<std::string> rest;
    // Drops the program path. An empty list has no first element to step over, so it is copied
    // from its own begin and gives no options.
    const std::vector<std::string> given(args.empty() ? args.begin() : args.begin() + 1, args.end());
    if (auto code = util::parseCommandLine(flags, given, rest, platform::writeStderr)) return *code;

    const std::string installDir = cleanInstallDir(o.dir);
    std::error_code ec;
    // The folder must exist before openLog, because opening a file stream creates a missing file
    // but no missing folder.
    fs::create_directories(util::u8path(progDataDir()), ec);
    openLog(util::joinPath(progDataDir(), "install.log"));
    logln("---", util::join(given, " "));
    runAction(o, installDir);
    closeLog();
    return 0;
}

}  // namespace setup
