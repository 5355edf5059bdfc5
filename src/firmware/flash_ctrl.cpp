/*
 * Carries out a controller update from the stored selection to the version check after the
 * restart. startCtrlFlash claims the shared flash record and starts runCtrlFlash on its own
 * thread; the steps then report through that record and end it with either a failure or finish.
 * The order matters: a running controller is first moved into its bootloader, the chip is
 * identified before anything is erased, and the version is asked for once the application is back.
 * The port name is passed along and updated, since it can change with each restart.
 */
#include "firmware/flash_ctrl.h"

#include <thread>

#include "firmware/bossac.h"
#include "firmware/ctrl_image.h"
#include "firmware/ctrl_ports.h"
#include "firmware/flash_state.h"
#include "firmware/selection.h"
#include "util/format.h"
#include "util/text.h"

namespace firmware {

namespace {

constexpr int kChipAttempts = 4;
const std::string kWriteStep = "Writing and verifying - do not unplug the controller";

void setStep(const std::string& step, int pct) {
    ctrlSet([&](FlashState& s) {
        s.Step = step;
        s.Pct = pct;
    });
}

// Step 5 of a running controller: the 1200-baud restart into the bootloader. The bootloader's
// port, or the error that ends the run.
util::Result<std::string> restartIntoBootloader(const std::string& port) {
    // Opening the port at 1200 baud, dropping DTR and closing it is the usual signal that makes
    // such a board restart into its bootloader.
    setStep("Restarting the controller into its bootloader", 2);
    auto conn = openCtrlPort()(port, 1200);
    if (!conn) return util::fail("could not open " + port + ": " + conn.error() + " (close any program using it)");
    (void)(*conn)->setDTR(false);
    ctrlSleep()(util::Millis(100));
    // Destroys the port object, which releases the port before the bootloader is looked for.
    conn->reset();
    ctrlSleep()(util::Millis(500));
    // The bootloader has its own USB product id and may get another port name, so it is found by
    // mode and its name is returned for the following steps.
    auto boot = waitCtrl(true, util::Millis(12000));
    if (!boot.found)
        return util::fail(
            "the controller did not restart into its bootloader. Unplug and replug its USB cable and try again; if it "
            "still fails, double-press its reset button to enter the bootloader, then try again.");
    ctrlLog("Bootloader on " + boot.port.Name);
    return boot.port.Name;
}

// Step 7: asks the bootloader for the chip. Nothing is written here.
util::Status checkChip(const std::string& tool, std::string& port) {
    // Up to four attempts, because a bootloader that has just appeared may not answer yet. `port`
    // is updated in place when a later scan finds another name, and the caller goes on to write
    // with that name.
    for (int attempt = 1; attempt <= kChipAttempts; ++attempt) {
        setStep(util::sprintf("Checking the controller's chip on %s (attempt %d)", port.c_str(), attempt), 5);
        auto run = runBossac(tool, {"--port=" + port, "--usb-port=1", "--info"}, {});
        // A reply with "Device" means that the chip did answer, so a wrong chip fails at once;
        // anything else counts as no answer and is retried.
        if (run.status && util::containsText(run.output, "Device")) {
            if (!util::containsText(run.output, "SAMD21") || !util::containsText(run.output, "x18"))
                return util::fail("this is not the controller's chip (expected a SAMD21G18). Nothing was written.");
            return {};
        }
        // Leaves before the wait, so the last failure is reported without another pause and scan.
        if (attempt == kChipAttempts) break;
        ctrlSleep()(util::Millis(2000));
        if (auto again = waitCtrl(true, util::Millis(5000)); again.found) port = again.port.Name;
    }
    return util::fail("the controller's bootloader did not answer on " + port +
                      ". Nothing was written. Unplug and replug the controller (or double-press its reset button), "
                      "then try again; if Device Manager shows a warning on that port, its driver is not installed.");
}

util::Status writeAndVerify(const std::string& tool, const std::string& port) {
    setStep(kWriteStep, 10);
    ctrlProgress bar;
    // The offset keeps the write behind the bootloader, and the image is read from the stored
    // selection's path, not from the file the user first chose.
    auto run = runBossac(tool,
                         {"--port=" + port, "--usb-port=1", util::sprintf("--offset=0x%X", kCtrlAppOffset), "--erase",
                          "--write", "--verify", "--reset", ctrlSelPath()},
                         [&](int pct) { setStep(kWriteStep, bar.next(pct)); });
    // Both a good exit status and the verify text are required; a clean exit without that text
    // ends as a failure below.
    if (run.status && util::containsText(run.output, "Verify successful")) return {};
    if (util::containsText(run.output, "Verify failed"))
        return util::fail("the firmware did not verify. The controller is still in its bootloader: try again.");
    return util::fail("the update failed (" + (run.status ? std::string("<nil>") : run.status.error()) +
                      "). The controller is still in its bootloader: try again.");
}

void finish(const std::string& message) {
    ctrlFlash().done(message +
                     " After a restart the controller runs every header at 100% until its fan settings are applied again.");
}

}  // namespace

// Maps two passes of 0 to 100 onto one bar that does not jump back. A report of 0, or one lower
// than the last, starts a new pass: 0, 50, 100 give 10, 35, 60, and the next 0, 50, 100 give 60,
// 77, 95. The steps before and after use the values below 10 and above 95.
int ctrlProgress::next(int pct) {
    if (pct == 0 || pct < last_) ++phases_;
    last_ = pct;
    return phases_ < 2 ? 10 + pct * 50 / 100 : 60 + pct * 35 / 100;
}

void runCtrlFlash() {
    flashRecord& rec = ctrlFlash();
    auto selected = selectedCtrlFirmware();
    // Tested before any port is touched, so a missing or invalid selection leaves the controller
    // running undisturbed; the same holds for a missing tool.
    if (!selected.info.OK) return rec.fail("no valid controller firmware file selected - choose one first");
    const std::string fileVersion = selected.info.Version;

    auto tool = findBossac();
    if (!tool) return rec.fail(tool.error());

    auto ports = listControllers()();
    if (!ports) return rec.fail("could not list the USB serial ports: " + ports.error());
    if (ports->empty())
        return rec.fail(
            "Thermavix Controller not found. Connect the controller's own USB-C port to this PC with a data cable (the "
            "Thermavix display's cable does not reach the controller).");
    // With several controllers, waitCtrl could pick another one after the restart, because it goes
    // by mode and not by serial number.
    if (ports->size() > 1)
        return rec.fail(util::sprintf("%zu controllers are connected. Connect only the one to update.", ports->size()));
    std::string port = ports->front().Name;
    const bool running = !ports->front().Boot;
    rec.log("Controller on " + port + " (" + (running ? "running" : "already in its bootloader") + ")");

    if (running) {
        auto boot = restartIntoBootloader(port);
        if (!boot) return rec.fail(boot.error());
        port = *boot;
    }
    // Applies to both paths, so a bootloader that was already active gets the same pause before
    // the chip is asked.
    ctrlSleep()(util::Millis(1500));
    if (auto st = checkChip(*tool, port); !st) return rec.fail(st.error());
    if (auto st = writeAndVerify(*tool, port); !st) return rec.fail(st.error());
    rec.log(util::sprintf("Written and verified at 0x%X", kCtrlAppOffset));

    setStep("Restarting the controller", 96);
    // A successful write asked for a reset, so the application should return by itself, again
    // possibly under a new port name.
    auto back = waitCtrl(false, util::Millis(15000));
    if (!back.found)
        return rec.fail(
            "the firmware was written and verified, but the controller did not come back as a running controller. "
            "Unplug and replug it (or press its reset button once).");
    rec.log("Controller running again on " + back.port.Name);
    setStep("Checking the version", 98);

    auto answer = ctrlVersion(back.port.Name);
    // Silence still counts as done, because the write was verified and the controller is back; a
    // version that differs from the file name's is a failure.
    if (answer.version.empty())
        return finish(
            "Firmware written and verified, and the controller restarted. It did not report its version over USB, so "
            "check the version on the Thermavix display.");
    rec.log("Controller reports: " + answer.line);
    // Without a version in the file name there is nothing to compare, and the reported version is
    // accepted.
    if (!fileVersion.empty() && fileVersion != answer.version)
        return rec.fail("the controller restarted but reports version " + answer.version + ", not " + fileVersion +
                        " from the file.");
    finish("Controller firmware updated to " + answer.version + ".");
}

bool startCtrlFlash() {
    // begin() must succeed before the thread exists; when it refuses, no thread is started and the
    // caller gets false.
    if (!ctrlFlash().begin()) return false;
    // Detached, so nobody waits for it: progress and outcome are available through the shared
    // record alone.
    std::thread(runCtrlFlash).detach();
    return true;
}

}  // namespace firmware
