#include "app/run.h"

#include "app/cli.h"
#include "app/dump.h"
#include "firmware/bundled_check.h"
#include "panel/loopback.h"
#include "panel/picker.h"
#include "panel/readme.h"
#include "platform/console.h"
#include "platform/env.h"
#include "platform/kernel_sensors.h"
#include "monitor/tools.h"
#include "service/reader.h"
#include "sensors/overrides.h"
#include "settings/requests.h"
#include "settings/shared_dir.h"
#include "util/flags.h"
#include "util/fs.h"
#include "util/log.h"

namespace app {

namespace {

// Where the sensors come from. Left at its default, the address falls back to the kernel's own
// sensor files when this host has them and nothing answers on LibreHardwareMonitor's port.
sensors::Source sourceOf(const options& o) {
    sensors::Source src{o.url, o.file};
    if (o.file.empty() && o.url == options{}.url && platform::hasKernelSensors() &&
        !monitor::portOpen("127.0.0.1:8085"))
        src.url = std::string(sensors::Source::hwmonScheme);
    return src;
}

reader::ReaderSettings readerSettingsOf(const options& o) {
    reader::ReaderSettings r;
    r.port = o.portFlag;
    r.source = sourceOf(o);
    r.interval = o.interval;
    r.dry = o.dry;
    r.once = o.once;
    r.legacy = o.legacy;
    return r;
}

}  // namespace

int run(const std::vector<std::string>& args) {
    platform::initConsole();
    util::consoleLog().setSink(platform::writeStdout);
    util::FlagSet fs;
    fs.name = args.empty() ? std::string() : args[0];
    cliFlags f;
    defineFlags(fs, f);
    std::vector<std::string> positional;
    std::vector<std::string> rest(args.empty() ? args.begin() : args.begin() + 1, args.end());
    if (auto status = util::parseCommandLine(fs, rest, positional, platform::writeStderr)) return *status;
    // The panel has no sign-in: it is never put on the network.
    if (auto st = panel::loopbackListenAddress(f.addr); !st) {
        platform::writeStderr("invalid value \"" + f.addr + "\" for flag -addr: " + st.error() + "\n" +
                              util::flagUsage(fs));
        return 2;
    }

    // These two run before anything touches the settings folder.
    if (f.checkfw) return firmware::runCheckFW(positional) ? 1 : 0;
    if (f.readme) {
        panel::openReadme();
        return 0;
    }

    settings::migrateConfig();

    if (f.tray) return panel::runPicker(f.addr, true, true, sourceOf(f.opts));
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

    if (f.config) return panel::runPicker(f.addr, f.nobrowser, false, sourceOf(f.opts));
    if (f.dump) return runDump(sourceOf(f.opts));
    return reader::runReader(readerSettingsOf(f.opts));
}

}  // namespace app
