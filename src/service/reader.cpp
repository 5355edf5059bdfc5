#include "service/reader.h"

#include <cstdlib>
#include <thread>

#include "display/discovery.h"
#include "display/flash_lock.h"
#include "display/status.h"
#include "fans/control.h"
#include "fans/hwmon_set.h"
#include "monitor/watchdog.h"
#include "history/pchist.h"
#include "platform/console.h"
#include "platform/signals.h"
#include "service/readings.h"
#include "service/worker.h"
#include "rgb/sync.h"
#include "sensors/fetch.h"
#include "sensors/mapping.h"
#include "service/supervisor.h"
#include "settings/agent.h"
#include "settings/paths.h"
#include "tiles/config.h"
#include "tiles/lines.h"
#include "util/fs.h"
#include "util/log.h"

namespace reader {

using namespace std::chrono_literals;

namespace {

constexpr auto scanEvery = 2s;

// What the loop keeps from tick to tick to read the sensor document: the body's storage and
// the tree the last document built.
struct sensorReader {
    std::string body;
    sensors::treeReader tree;
};

// Reads this tick's sensor document into `readings`; on failure logs why, leaves the list
// empty and asks for a hardware monitor restart (at most once a minute). `shape` is the list's
// shape (`sensors::treeReader`) before and after.
bool readSensors(const ReaderSettings& opts, sensorReader& from, std::vector<sensors::reading>& readings,
                 uint64_t& shape) {
    std::string& body = from.body;
    if (auto st = sensors::fetch(opts.source, body); !st) {
        readings.clear();
        shape = 0;
        if (!opts.source.fromServer()) {
            util::logLine("cannot read sensors: " + st.error());
            return false;
        }
        util::logLine("waiting for LibreHardwareMonitor web server: " + st.error());
        if (monitor::restartLHM())
            util::logLine("LibreHardwareMonitor is not answering: starting it again");
        return false;
    }
    if (auto st = from.tree.read(body, readings, &shape); !st) {
        readings.clear();
        shape = 0;
        util::logLine("sensor data not understood: " + st.error());
        return false;
    }
    return true;
}

// -dry and -once: the shared layout's lines on standard output.
void printLines(const std::vector<sensors::reading>& readings) {
    auto cfg = tiles::loadConfig().config;
    auto vals = tiles::evalSlots(readings, cfg);
    std::string out;
    for (size_t i = 0; i < tiles::slotCount; ++i) out += tiles::slotLine(i, cfg, vals) + "\n";
    out += tiles::valueLine(cfg, vals) + "\n";
    platform::writeStdout(out);
}

// Hands the fan headers back to the board, puts the chart histories on the disk and ends the
// process, whatever else is running.
void endOnSignal() {
    platform::onTermination([] {
        fans::releaseFans();
        history::saveHistoriesOnStop(util::now());
        std::_Exit(0);
    });
}

}  // namespace

void startWorkers(const ReaderSettings& opts) {
    std::vector<display::portInfo> ports;
    if (!opts.port.empty()) {
        ports.push_back(display::portGiven(opts.port));
    } else if (auto found = display::scanDisplays()) {
        ports = std::move(*found);
    }
    for (const auto& port : ports) {
        // A port with its worker needs no look at the lock file.
        if (!claimWorker(port.Name)) continue;
        if (display::flashLockActive(port.Name)) {
            releaseWorker(port.Name);
            continue;
        }
        std::thread([port, opts] {
            LogOp log = [name = port.Name](std::string_view m) {
                util::logLine(name + ": " + std::string(m));
            };
            displayWorker(port, log, opts);
        }).detach();
    }
}

int runReader(const ReaderSettings& opts) {
    // Only LibreHardwareMonitor's web server needs a program kept running beside the service.
    service::supervisorBegin(opts.source.fromServer());
    std::thread(rgb::rgbLoop).detach();
    fans::useControlOf(opts.source);
    endOnSignal();
    platform::writeStdout("Zentrova Helmsdeck - PC reader\nSettings folder: " + settings::configDir() +
                          "\n");
    const auto interval = std::chrono::duration_cast<util::Millis>(opts.interval);
    util::SysTime lastScan{};
    bool firstTick = true;
    sensorReader from;
    for (;;) {
        auto [list, listShape] = recycledList();
        const bool ok = readSensors(opts, from, *list, *listShape);
        const uint64_t shape = *listShape;
        const ReadingList published = std::move(list);
        const auto& readings = *published;
        const auto now = util::now();
        // The automatic mapping is made once a tick for the PC history and every display.
        auto mapped = std::make_shared<const sensors::mapping>(sensors::mapReadings(readings, shape));
        setReadings(published, ok, mapped);
        history::recordPCSensors(readings, ok, now, mapped.get(), shape);
        if (!opts.source.fromFile() && !opts.dry && !opts.once) fans::fanTick(readings, ok, now);
        if (opts.dry || opts.once) {
            printLines(readings);
            if (opts.once) return 0;
        } else if (firstTick || now - lastScan > scanEvery) {
            lastScan = now;
            startWorkers(opts);
        }
        firstTick = false;
        rgb::syncTick();
        (void)display::writeStatus(ok, static_cast<long long>(readings.size()), opts.legacy);
        util::sleepFor(interval);
    }
}

int listPorts() {
    auto ports = display::portLister()();
    if (!ports) {
        platform::writeStdout("error: " + ports.error() + "\n");
        return 1;
    }
    if (ports->empty()) {
        platform::writeStdout("no serial ports\n");
        return 0;
    }
    std::string out;
    for (const auto& p : *ports)
        out += p.name + "  usb=" + (p.usb ? "true" : "false") + " vid=" + p.vid + " pid=" + p.pid +
               " " + p.product + "\n";
    platform::writeStdout(out);
    return 0;
}

}  // namespace reader
