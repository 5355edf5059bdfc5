/*
 * Runs one display update from the choice of port to the final message. startFlash claims the
 * display record with begin() and starts a detached thread on runFlash, which resolves the display
 * through flashTarget, writes the port's name into the lock file, waits for the reader and then
 * runs esptool. The tool's output passes through a line splitter that sends percentages to Pct and
 * other text to the log. Each return of runFlash goes through fail or done, because a record left
 * at "running" would make begin() refuse later updates.
 */
#include "firmware/flash_display.h"

#include <filesystem>
#include <system_error>
#include <thread>

#include "display/boards.h"
#include "display/choices.h"
#include "display/discovery.h"
#include "display/flash_lock.h"
#include "display/status.h"
#include "firmware/esptool.h"
#include "firmware/flash_state.h"
#include "firmware/selection.h"
#include "firmware/tool_output.h"
#include "platform/env.h"
#include "platform/process.h"
#include "settings/shared_dir.h"
#include "util/clock.h"
#include "util/format.h"
#include "util/fs.h"

namespace firmware {

namespace fs = std::filesystem;

namespace {

// Long enough for the reader, which looks at the lock before every pass, to let go of the port.
constexpr util::Millis kReleaseWait{3500};

// The port of the one display found by enumeration, when status.json lists none.
util::Result<flashTargetInfo> enumeratedTarget() {
    auto ports = display::scanDisplays();
    // A failed scan, no display and several displays share one error: without a status list to
    // choose from, only a single find is unambiguous.
    if (!ports || ports->size() != 1)
        return util::fail(
            "display not found. Connect it with a USB-C data cable (hold BOOT while plugging in if it still isn't "
            "found).");
    flashTargetInfo t;
    t.port = ports->front().Name;
    t.disp.ID = ports->front().ID;
    t.disp.Port = t.port;
    // The scan supplies just an ID and a port here, so the chosen board is the one hint passed on.
    // An empty Board is refused later in flashTarget.
    t.disp.Chosen = display::chosenBoard(t.disp.ID);
    t.disp.Board = display::effectiveBoard("", "", t.disp.Chosen);
    return t;
}

util::Status writeLock(const std::string& port) {
    settings::ensureSharedDir();
    const std::string path = display::flashLockPath();
    if (auto st = util::writeFileAtomic(path, port); !st) return st;
    std::error_code ec;
    fs::permissions(util::u8path(path), fs::perms(0666), ec);
    return {};
}

// Runs from a destructor, so it uses the error_code form of remove, which reports a failure
// instead of throwing. A lock file that is already gone is no error either.
void removeLock() {
    std::error_code ec;
    fs::remove(util::u8path(display::flashLockPath()), ec);
}

std::string runError(const util::Result<platform::RunOutput>& r) {
    if (!r) return r.error();
    if (r->timedOut) return "esptool did not finish within " + util::formatDuration(esptoolLimit());
    return util::sprintf("exit status %d", r->exitCode);
}

// Runs esptool; its output goes line by line into the log, its progress into Pct.
util::Result<platform::RunOutput> runEsptool(const std::string& tool, const std::string& port) {
    lineSplitter lines([](const std::string& line) {
        if (auto pct = esptoolPercent(line)) {
            // Progress lines stop here: the log holds 60 lines, and repeated percentages would
            // push out the messages that explain a failure.
            flashSet([&](FlashState& s) { s.Pct = *pct; });
            return;
        }
        flashLog(line);
    });
    auto r = platform::runHiddenWatched(tool, esptoolArgs(port, fwSelPath()), esptoolLimit(),
                                        [&](std::string_view piece) { lines.feed(piece); });
    // Must come before the caller logs the outcome, or a last line without a line end would be
    // lost.
    lines.finish();
    return r;
}

}  // namespace

util::Result<flashTargetInfo> flashTarget(const std::string& displayId) {
    const FwInfo fw = selectedFirmware();
    if (!fw.OK) return util::fail("no valid firmware file selected - choose one first");
    // A status that cannot be loaded leaves the list empty and is treated like one that lists no
    // display.
    std::vector<display::DispStatus> listed;
    if (auto st = display::loadStatus()) listed = st->Displays;
    if (listed.size() >= 2 && displayId.empty())
        return util::fail("several displays are connected: choose which one to update at the top of the window");

    // Starts as a failure so that a loop without a match leaves it one. With an empty displayId
    // the list has at most one entry here, so the first match is the only candidate.
    util::Result<flashTargetInfo> target = util::fail("");
    for (const auto& d : listed)
        if (displayId.empty() || d.ID == displayId) {
            target = flashTargetInfo{d.Port, d};
            break;
        }
    if (!target) {
        // A display chosen by ID is not replaced by enumeration, which could find a different one.
        if (!displayId.empty()) return util::fail("the chosen display is no longer connected");
        target = enumeratedTarget();
        if (!target) return target;
    }
    const std::string& board = target->disp.Board;
    if (board.empty())
        return util::fail(
            "this display's firmware cannot report which display it is. Choose whether it is the 7\" or the 3.5\" "
            "display at the top of the window, then try again");
    if (board != fw.Board) {
        const display::boardInfo* b = display::findBoard(board);
        return util::fail("the selected file is for the " + display::boardName(fw.Board) + ", but this display is the " +
                          display::boardName(board) + ". Choose " + (b ? b->FileFormat : std::string()));
    }
    return target;
}

// esptool takes its general options before write-flash, and the flash options, address and file
// after it. The ESP32-S3 bootloader lives at 0x0, so the file must be a full image, not just an
// application.
std::vector<std::string> esptoolArgs(const std::string& port, const std::string& file) {
    return {"--chip",       "esp32s3", "--port",       port,  "--baud",       "921600", "--before",
            "default-reset", "--after", "watchdog-reset", "write-flash", "--flash-mode", "dio",   "--flash-freq",
            "80m",          "--flash-size", "16MB",    "0x0",   file};
}

std::chrono::milliseconds& esptoolLimit() {
    static std::chrono::milliseconds limit = std::chrono::minutes(30);
    return limit;
}

void runFlash(const std::string& displayId) {
    flashRecord& rec = displayFlash();
    auto target = flashTarget(displayId);
    std::string port;
    display::DispStatus disp;
    if (std::string forced = platform::getEnv("VX_FLASHPORT"); !forced.empty()) {
        port = forced;
        if (target) disp = target->disp;
    } else if (!target) {
        return rec.fail(target.error());
    } else {
        port = target->port;
        disp = target->disp;
    }
    const display::boardInfo* board = display::findBoard(disp.Board);
    rec.log("Updating the " + (board ? board->Name : std::string()) + " on " + port);

    // From here on the lock holds the port; it goes on every way out.
    if (auto st = writeLock(port); !st) return rec.fail(st.error());
    struct lockRelease {
        ~lockRelease() { removeLock(); }
    } release;

    rec.set([](FlashState& s) { s.Step = "Preparing"; });
    // Has to stay between writing the lock and starting esptool, which needs the port the reader
    // may still have open.
    util::sleepFor(kReleaseWait);

    auto tool = ensureEsptool();
    if (!tool) return rec.fail(tool.error());

    rec.set([&](FlashState& s) { s.Step = "Flashing on " + port + " - do not unplug the display"; });
    rec.log("Flashing on " + port);
    auto r = runEsptool(*tool, port);
    if (!r) return rec.fail("could not start esptool: " + r.error());
    // A timeout counts as a failure whatever the exit code says, so it is tested first here and in
    // runError.
    if (r->timedOut || r->exitCode != 0)
        return rec.fail("flashing failed (" + runError(r) +
                        "). Unplug the display, hold BOOT while plugging it in, then try again.");
    rec.done("Firmware updated. The display restarts by itself (if the screen stays dark, unplug and replug the cable once).");
}

// begin() tests and claims in one step, so two quick calls start one thread. The ID is captured by
// value because the detached thread can outlive the caller's string.
bool startFlash(const std::string& displayId) {
    if (!displayFlash().begin()) return false;
    std::thread([displayId] { runFlash(displayId); }).detach();
    return true;
}

}  // namespace firmware
