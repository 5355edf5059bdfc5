/*
 * Ties each command-line option to a field of the caller's cliFlags, with its default and help
 * text. Options for the reader land in the nested options struct, run-mode switches in cliFlags
 * itself. Fields are handed over by address, so the struct must stay in place until parsing is
 * done.
 */
#include "app/cli.h"

#include <chrono>

#include "util/format.h"

namespace app {

namespace {

// A shorter interval floods the display and the sensor server with lines (a zero or negative
// one spins), so it is refused like a malformed value.
std::string checkInterval(std::chrono::nanoseconds d) {
    // An empty string means accepted, other text is the reason for refusal. The comparison is
    // exact across units: 100ms passes, 99.9ms does not, and zero or negative values fail the same
    // test.
    if (d >= minInterval) return {};
    return "must be at least " + util::formatDuration(minInterval);
}

}  // namespace

void defineFlags(util::FlagSet& fs, cliFlags& f) {
    options& o = f.opts;
    fs.stringVar(&o.portFlag, "port", "", "serial port (e.g. COM5); default: auto-detect the display");
    fs.stringVar(&o.url, "lhm", "http://localhost:8085/data.json",
                 "LibreHardwareMonitor web server data.json URL");
    fs.durationVar(&o.interval, "interval", std::chrono::seconds(1), "send interval",
                   checkInterval);
    fs.boolVar(&f.list, "list", false, "list serial ports and exit");
    fs.boolVar(&f.dump, "dump", false,
               "print every sensor found and the automatic mapping, then exit");
    fs.stringVar(&o.file, "file", "",
                 "read sensor JSON from a file instead of the web server (testing)");
    fs.boolVar(&o.dry, "dry", false, "print lines instead of sending to the display");
    fs.boolVar(&o.once, "once", false, "send one update and exit");
    fs.boolVar(&o.legacy, "legacy", false,
               "send the old #SI line (for displays on the previous firmware)");
    fs.boolVar(&f.config, "config", false, "open the Sensor Picker window");
    fs.boolVar(&f.nobrowser, "nobrowser", false,
               "with -config: only start the server, do not open a window");
    // Port 0 lets the system pick a free port, and the loopback address keeps the default
    // reachable from this machine only.
    fs.stringVar(&f.addr, "addr", "127.0.0.1:0", "with -config: listen address");
    fs.boolVar(&f.tray, "tray", false,
               "start Helmsdeck in the notification area without opening its window (used at "
               "sign-in)");
    fs.boolVar(&f.readme, "readme", false,
               "open the read me in the default web browser, then exit (used by the installer)");
    fs.boolVar(&f.startup, "startup", false,
               "start LibreHardwareMonitor, the PC reader and the OpenRGB server, then exit (used "
               "at sign-in)");
    // A plain switch: the firmware paths are separate arguments, and cliFlags has no field for
    // them.
    fs.boolVar(&f.checkfw, "checkfw", false,
               "check the firmware files given as arguments the way Helmsdeck does before "
               "flashing, then exit (used by the installer build)");
}

}  // namespace app
