#include "service/worker.h"

#include <filesystem>
#include <mutex>
#include <set>

#include "display/channel.h"
#include "display/flash_lock.h"
#include "history/display_hist.h"
#include "history/hist_file.h"
#include "display/protocol.h"
#include "display/registry.h"
#include "display/wallpaper.h"
#include "service/readings.h"
#include "sensors/mapping.h"
#include "settings/paths.h"
#include "tiles/config.h"
#include "tiles/lines.h"
#include "util/clock.h"
#include "util/fs.h"

namespace reader {

using namespace std::chrono_literals;

namespace {

std::mutex tableMu;
std::set<std::string>& workerTable() {
    static std::set<std::string> table;
    return table;
}

// How long a finished picture transfer stays visible in the status.
constexpr auto wpKeep = 120s;
constexpr auto linePause = 15ms;
constexpr auto settingsRefresh = 20s;

// The layout a worker sends, with where it came from.
struct Layout {
    bool inForce = false;
    bool fromFile = false;
    tiles::Config config;
    std::string path;
    std::filesystem::file_time_type modTime{};
    bool settingsDue = true;  // the nine "#SC" lines must go out before the next "#SV"
    util::SysTime lastBurst{};
};

// The layout file in force for a display with its time: the display's own when it has one,
// else the shared one; `util::noModTime` when neither exists. Asked on every pass, so the usual
// case costs one look at the disk.
struct LayoutFile {
    std::string path;
    std::filesystem::file_time_type modTime{};
};

LayoutFile activeLayoutFile(const std::string& displayId) {
    if (!displayId.empty()) {
        std::string own = settings::configPathFor(displayId);
        if (auto at = util::modTime(own); at != util::noModTime) return {std::move(own), at};
    }
    std::string shared = settings::configPath();
    const auto at = util::modTime(shared);
    return {std::move(shared), at};
}

// Picks up a changed layout file, or falls back to the default layout when none exists.
void refreshLayout(Layout& layout, const std::string& displayId, const LogOp& log) {
    const auto [path, modTime] = activeLayoutFile(displayId);
    if (modTime != util::noModTime) {
        if (layout.fromFile && path == layout.path && modTime == layout.modTime) return;
        auto loaded = tiles::loadConfigFrom(path);
        if (!loaded.status) {
            // The previous layout stays; a file caught half written loads on a later pass.
            log("cannot load configuration: " + loaded.status.error());
            if (layout.inForce) return;
            layout.config = tiles::defaultConfig();
            layout.inForce = true;
            layout.settingsDue = true;
            return;
        }
        layout = Layout{true, true, loaded.config, path, modTime, true, layout.lastBurst};
        log("configuration loaded");
        return;
    }
    if (layout.inForce && !layout.fromFile) return;
    layout = Layout{true, false, tiles::defaultConfig(), "", {}, true, layout.lastBurst};
}

// A finished transfer's status leaves the registry two minutes after it completed.
void expirePictureStatus(const std::string& displayId) {
    const long long now = util::unixSeconds(util::now());
    display::regUpdate(displayId, [&](display::DispStatus& d) {
        if (d.Wp && d.Wp->State != "sending" && d.Wp->Done > 0 &&
            now - d.Wp->Done >= std::chrono::duration_cast<std::chrono::seconds>(wpKeep).count())
            d.Wp.reset();
    });
}

// The lines of this pass: a lone line feed without readings, else the tile lines.
std::vector<std::string> passLines(Layout& layout, const ReaderSettings& opts) {
    auto published = getReadings();
    if (!published.ok) return {""};
    const auto& readings = *published.list;
    if (opts.legacy) {
        auto line = published.mapped ? tiles::legacyLine(*published.mapped)
                                     : tiles::legacyLine(sensors::mapReadings(readings));
        if (line.empty()) return {};
        return {line};
    }
    std::vector<std::string> lines;
    auto vals = tiles::evalSlots(readings, layout.config, published.mapped.get());
    const auto now = util::now();
    if (layout.settingsDue || now - layout.lastBurst > settingsRefresh) {
        for (size_t i = 0; i < tiles::slotCount; ++i)
            lines.push_back(tiles::slotLine(i, layout.config, vals));
        layout.settingsDue = false;
        layout.lastBurst = now;
    }
    auto values = tiles::valueLine(layout.config, vals);
    if (!values.empty()) lines.push_back(std::move(values));
    return lines;
}

// The passes over one connection, until the display goes or a firmware update claims it.
void passUntilLeaving(const display::portInfo& port, const display::Channel& ch, const LogOp& log,
                      const ReaderSettings& opts, display::vxDev& dev, history::histState& hist) {
    const display::LogFn protoLog = [&](std::string_view m) { log(m); };
    Layout layout;
    const auto interval = std::chrono::duration_cast<util::Millis>(opts.interval);
    for (;;) {
        if (display::flashLockActive(port.Name)) {
            log("released for a firmware update");
            return;
        }
        refreshLayout(layout, port.ID, log);
        display::handleWallpaper(ch, port.ID,
                                 [&](const display::WpStatus& w) {
                                     display::regUpdate(port.ID, [&](display::DispStatus& d) { d.Wp = w; });
                                 },
                                 protoLog);
        expirePictureStatus(port.ID);
        display::service(dev, ch, protoLog);
        history::histService(hist, dev, ch, protoLog);
        history::histSave(hist, dev.ver, port.ID);
        display::regPublish(port, dev);
        const auto lines = passLines(layout, opts);
        for (size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) util::sleepFor(linePause);
            if (!display::writeLine(ch, lines[i])) {
                log("disconnected");
                return;
            }
        }
        util::sleepFor(interval);
    }
}

void runPasses(const display::portInfo& port, platform::SerialPort& serial, const LogOp& log,
               const ReaderSettings& opts) {
    display::vxDev dev;
    history::histState hist;  // lives as long as this connection, like the protocol state
    history::bindHistory(dev, hist);
    passUntilLeaving(port, display::serialChannel(serial), log, opts, dev, hist);
    // Unplugged, the display's chart still shows its file: what came since the last save goes in.
    history::histSaveLast(hist, dev.ver, port.ID);
}

}  // namespace

util::Result<std::unique_ptr<platform::SerialPort>> openPort(const std::string& name) {
    return platform::openSerial(name, platform::SerialSettings{});
}

bool claimWorker(const std::string& port) {
    std::lock_guard lock(tableMu);
    return workerTable().insert(port).second;
}

void releaseWorker(const std::string& port) {
    std::lock_guard lock(tableMu);
    workerTable().erase(port);
}

void displayWorker(const display::portInfo& port, const LogOp& log, const ReaderSettings& opts) {
    auto serial = openPort(port.Name);
    if (!serial) {
        log("cannot open: " + serial.error());
        util::sleepFor(2s);
    } else {
        log("connected");
        display::regConnect(port);
        runPasses(port, **serial, log, opts);
        (*serial)->close();
    }
    display::regRemove(port.ID);
    releaseWorker(port.Name);
}

}  // namespace reader
