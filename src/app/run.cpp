#include "app/run.h"

#include "app/cli.h"
#include "app/dump.h"
#include "firmware/bundled_check.h"
#include "panel/picker.h"
#include "panel/readme.h"
#include "platform/console.h"
#include "platform/env.h"
#include "reader/reader.h"
#include "sensors/overrides.h"
#include "settings/requests.h"
#include "settings/shared_dir.h"
#include "util/flags.h"
#include "util/fs.h"

namespace app {

int run(const std::vector<std::string>& args) {
    platform::initConsole();
    util::FlagSet fs;
    fs.name = args.empty() ? std::string() : args[0];
    cliFlags f;
    defineFlags(fs, f);
    std::vector<std::string> positional;
    std::vector<std::string> rest(args.empty() ? args.begin() : args.begin() + 1, args.end());
    if (auto status = util::parseCommandLine(fs, rest, positional)) return *status;

    // These two run before anything touches the settings folder.
    if (f.checkfw) return firmware::runCheckFW(positional) ? 1 : 0;
    if (f.readme) {
        panel::openReadme();
        return 0;
    }

    settings::migrateConfig();

    if (f.tray) return panel::runPicker(f.addr, true, true, f.opts);
    if (f.startup) {
        // Best effort: a failed write only means the agent is not asked this time.
        (void)settings::requestStart();
        return 0;
    }
    if (f.list) return reader::listPorts();

    std::string overrides = sensors::loadOverrides(
        {util::joinPath(platform::programDir(), "sensors.ini"), "sensors.ini"});
    if (!overrides.empty() && !f.config)
        platform::writeStdout("Using legacy sensor overrides from " + overrides + "\n");

    if (f.config) return panel::runPicker(f.addr, f.nobrowser, false, f.opts);
    if (f.dump) return runDump(f.opts.file, f.opts.url);
    return reader::runReader(f.opts);
}

}  // namespace app
