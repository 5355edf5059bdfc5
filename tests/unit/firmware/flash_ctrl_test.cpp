// Controller flashing with the real bossac against the controller simulator: the restart into
// the bootloader, the chip check and its retries, the write at 0x2000 and its verify, the
// controller coming back and reporting its version; and the endings without a simulator.
#include "firmware/flash_ctrl.h"

#include <gtest/gtest.h>

#include "../../tools/fw_image.h"
#include "ctrl_sim_process.h"
#include "display/discovery.h"
#include "firmware/bossac.h"
#include "firmware/ctrl_ports.h"
#include "firmware/flash_state.h"
#include "firmware/selection.h"
#include "panel/routes_ctrl.h"
#include "platform/env.h"
#include "util/text.h"

namespace {

using firmware::ctrlPort;
using firmware::FlashState;

// Ends the messages of runs that finish as done. The leading space joins it to the sentence
// before.
const std::string kAfter = " After a restart the controller runs every header at 100% until its fan settings are applied again.";

// The write fills 10 to 60 and the verify 60 to 95, rounded down: 81% written is 10 + 81 * 50 /
// 100 = 50, and 50% verified is 60 + 50 * 35 / 100 = 77. The rest up to 100 is left for the
// controller's return.
TEST(CtrlProgress, WriteThenVerifyOnOneBar) {
    struct Case {
        std::vector<int> reported, want;
    };
    const Case cases[] = {
        {{0, 50, 100, 0, 50, 100}, {10, 35, 60, 60, 77, 95}},
        // bossac 1.9.1 prints no 0% before its verify: the drop starts the second phase.
        {{0, 81, 100, 3, 50, 100}, {10, 50, 60, 61, 77, 95}},
    };
    for (const auto& c : cases) {
        // A new bar for each case, since it remembers the last figure to notice the drop that
        // starts the verify.
        firmware::ctrlProgress bar;
        std::vector<int> got;
        for (int p : c.reported) got.push_back(bar.next(p));
        EXPECT_EQ(got, c.want);
    }
}

// Vendor 2886 with product 802F is a running controller and with 002F one in its bootloader, the
// hex digits compared in any case. The order is that of text, not of port numbers: COM10 comes
// before COM9 because "1" sorts before "9".
TEST(ScanControllers, BootloaderAndRunningByProductSortedByName) {
    display::portLister() = [] {
        return util::Result<std::vector<platform::SerialPortInfo>>(std::vector<platform::SerialPortInfo>{
            {"COM9", true, "2886", "802F", "R1", ""}, {"COM10", true, "2886", "002f", "B1", ""},
            {"COM3", true, "2886", "8030", "X", ""},  // another product of the maker
            {"COM4", true, "303A", "1001", "D", ""},  // a display
            {"COM1", false, "", "", "", ""},
        });
    };
    auto got = firmware::scanControllers();
    // Put back before the first ASSERT, which would leave the test at once and keep the fake list
    // for later tests.
    display::useSystemPorts();
    ASSERT_TRUE(got);
    ASSERT_EQ(got->size(), 2u);
    EXPECT_EQ(util::toJSON(firmware::ctrlPortJSON((*got)[0])), R"({"port":"COM10","boot":true,"sn":"B1"})");
    EXPECT_EQ(util::toJSON(firmware::ctrlPortJSON((*got)[1])), R"({"port":"COM9","boot":false,"sn":"R1"})");
    // An empty serial number is left out of the JSON instead of being sent as an empty string.
    EXPECT_EQ(util::toJSON(firmware::ctrlPortJSON({"COM5", false, ""})), R"({"port":"COM5","boot":false})");
}

// Each test stores a firmware file with select(), replaces the controller list, and calls run(),
// which flashes on the test's own thread and returns the final state.
class CtrlFlash : public zhtest::SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        env.set("VX_BOSSAC", "");
        // The controller's flash record is shared by the whole process, so the previous test's
        // state and log are wiped first.
        firmware::ctrlFlash().set([](FlashState& s) { s = {}; });
    }
    void TearDown() override {
        firmware::useRealControllers();
        SettingsTest::TearDown();
    }
    // Keeps the built image so that tests can compare it with the simulator's flash. The ASSERT
    // leaves only this helper, so a failed store is reported but the calling test goes on.
    void select(const std::string& name, const fwimage::ControllerFirmware& fw = {.size = 5000}) {
        image = fw.build();
        ASSERT_TRUE(firmware::storeCtrlFirmware(image, name).info.OK);
    }
    FlashState run() {
        // runCtrlFlash expects a record already claimed by begin(). Begin also empties the log,
        // which lets tests that run several times look at Log.front() and Log.back() of the latest
        // run.
        EXPECT_TRUE(firmware::ctrlFlash().begin());
        firmware::runCtrlFlash();
        return firmware::ctrlFlashSnapshot();
    }
    // Compares whole lines, so the two leading spaces of lines passed on from bossac must be given
    // too.
    bool logged(const FlashState& s, const std::string& line) {
        return std::find(s.Log.begin(), s.Log.end(), line) != s.Log.end();
    }
    zhtest::FastClock clock;
    std::string image;
};

// A simulator for one case; the test skips when it cannot run.
#define START_SIM(name, ...)                                   \
    zhtest::CtrlSimProcess name(std::vector<std::string>{__VA_ARGS__}); \
    if (!name.ok()) GTEST_SKIP() << name.error();              \
    firmware::listControllers() = name.lister()

TEST_F(CtrlFlash, RunningControllerIsRestartedWrittenAndReportsItsVersion) {
    START_SIM(sim);
    select("ThermavixController_v1.3.0.bin");
    // Taken before the run, so the area below 0x2000 can be compared with what the simulator
    // started with.
    const std::string before = sim.flash();
    auto s = run();
    EXPECT_EQ(s.State, "done") << s.Msg;
    EXPECT_EQ(s.Msg, "Controller firmware updated to 1.3.0." + kAfter);
    EXPECT_EQ(s.Pct, 100);
    const std::string ctrl = sim.link("ttyCTRL"), boot = sim.link("ttyBOOT");
    EXPECT_EQ(s.Log.front(), "Controller on " + ctrl + " (running)");
    for (const std::string& line : {"Bootloader on " + boot, std::string("Written and verified at 0x2000"),
                                    "Controller running again on " + ctrl,
                                    std::string("Controller reports: #VR,board=HUBPLATE,fans=6,ver=1.3.0"),
                                    std::string("  Device       : ATSAMD21x18"), std::string("  Verify successful")})
        EXPECT_TRUE(logged(s, line)) << line;
    EXPECT_EQ(s.Log.back(), "Done.");
    // Progress such as "46% (1888/4096 pages)" moves the bar and must not fill the log, which
    // holds a limited number of lines.
    for (const auto& l : s.Log) EXPECT_FALSE(util::containsText(l, "% (")) << l;

    auto st = sim.state();
    // A running controller needs exactly one touch to enter its bootloader; the next test expects
    // none when it is already there.
    EXPECT_EQ(st["touches"], 1);
    EXPECT_EQ(st["resets"], 1);
    const std::string flash = sim.flash();
    // The file must sit byte for byte at 0x2000, which is 8192 bytes into the flash.
    EXPECT_EQ(flash.substr(0x2000, image.size()), image);
    EXPECT_EQ(flash.substr(0, 0x2000), before.substr(0, 0x2000));  // the bootloader is untouched
    // The SAMD21 writes pages of 64 bytes: 5000 bytes need 79 pages, or 5056 bytes. What follows
    // must read as erased flash, 0xFF.
    EXPECT_EQ(flash.substr(0x2000 + 5056, 16), std::string(16, '\xff'));  // erased behind the file
}

TEST_F(CtrlFlash, BootloaderAlreadyRunningAndAnswersAtTheThirdAttempt) {
    // bossac asks for the version twice per start: four unanswered questions fail two starts.
    START_SIM(sim, "--mode", "boot", "--drop-versions", "4");
    select("controller.bin");  // no version in the name
    auto s = run();
    EXPECT_EQ(s.State, "done") << s.Msg;
    // The file name carries no version, so the 1.3.0 in this message comes from what the
    // controller reports.
    EXPECT_EQ(s.Msg, "Controller firmware updated to 1.3.0." + kAfter);
    EXPECT_EQ(s.Log.front(), "Controller on " + sim.link("ttyBOOT") + " (already in its bootloader)");
    // Four dropped questions at two per start make two failed starts, each leaving this line; the
    // third start gets its answer.
    EXPECT_EQ(std::count(s.Log.begin(), s.Log.end(), "  No device found on " + sim.link("ttyBOOT")), 2);
    EXPECT_EQ(sim.state()["touches"], 0);
    EXPECT_EQ(sim.flash().substr(0x2000, image.size()), image);
}

// Each case starts the simulator with one fault and checks the final state, the message and
// whether the flash changed. That last point matters because several messages tell the user that
// nothing was written.
TEST_F(CtrlFlash, EndingsBeforeAndAfterTheWrite) {
    struct Case {
        const char* what;
        std::vector<std::string> sim;
        std::string file;
        std::string state, msg;
        bool written;
    };
    // %BOOT% stands for the bootloader port, whose name is known only once the simulator runs.
    // "c.bin" has no version to compare; the cases about versions use a name that has one, here
    // with a capital V.
    const Case cases[] = {
        {"never reaches its bootloader", {"--ignore-touch"}, "c.bin", "error",
         "the controller did not restart into its bootloader. Unplug and replug its USB cable and try again; if it "
         "still fails, double-press its reset button to enter the bootloader, then try again.", false},
        {"bootloader never answers", {"--mode", "boot", "--drop-versions", "100"}, "c.bin", "error",
         "the controller's bootloader did not answer on %BOOT%. Nothing was written. Unplug and replug the controller "
         "(or double-press its reset button), then try again; if Device Manager shows a warning on that port, its "
         "driver is not installed.", false},
        {"another chip", {"--mode", "boot", "--device-id", "0x10010001"}, "c.bin", "error",
         "this is not the controller's chip (expected a SAMD21G18). Nothing was written.", false},
        {"verify fails", {"--mode", "boot", "--corrupt"}, "c.bin", "error",
         "the firmware did not verify. The controller is still in its bootloader: try again.", true},
        {"does not come back", {"--mode", "boot", "--no-return"}, "c.bin", "error",
         "the firmware was written and verified, but the controller did not come back as a running controller. Unplug "
         "and replug it (or press its reset button once).", true},
        {"reports another version", {"--mode", "boot", "--app-version", "1.2.9"}, "ThermavixController_V1.3.0.bin",
         "error", "the controller restarted but reports version 1.2.9, not 1.3.0 from the file.", true},
        {"does not tell its version", {"--mode", "boot", "--app-silent"}, "ThermavixController_V1.3.0.bin", "done",
         "Firmware written and verified, and the controller restarted. It did not report its version over USB, so "
         "check the version on the Thermavix display." + kAfter, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh simulator for each case, since the flash contents and the mode left by one run
        // would change the next. The skip below leaves the whole test, not just this case.
        zhtest::CtrlSimProcess own(c.sim);
        if (!own.ok()) GTEST_SKIP() << own.error();
        firmware::listControllers() = own.lister();
        select(c.file);
        const std::string before = own.flash();
        auto s = run();
        std::string msg = c.msg;
        // 6 is the length of "%BOOT%".
        if (auto at = msg.find("%BOOT%"); at != std::string::npos) msg.replace(at, 6, own.link("ttyBOOT"));
        EXPECT_EQ(s.State, c.state);
        EXPECT_EQ(s.Msg, msg);
        // An error is both the message and the last log line; a run that ends as done has no such
        // line.
        if (c.state == "error") {
            EXPECT_EQ(s.Log.back(), "ERROR: " + msg);
        }
        // A failed verify counts as written: the flash has changed even though the run ended in an
        // error.
        EXPECT_EQ(own.flash() != before, c.written);
    }
}

TEST_F(CtrlFlash, EndingsWithoutAController) {
    struct Case {
        const char* what;
        firmware::ControllerLister lister;
        std::string msg;
    };
    // Captures the ports by value, because the lister is called long after this function has
    // returned.
    auto list = [](std::vector<ctrlPort> ports) {
        return [ports] { return util::Result<std::vector<ctrlPort>>(ports); };
    };
    const Case cases[] = {
        {"none", list({}),
         "Thermavix Controller not found. Connect the controller's own USB-C port to this PC with a data cable (the "
         "Thermavix display's cable does not reach the controller)."},
        {"two", list({{"COM9", false, ""}, {"COM10", true, ""}}), "2 controllers are connected. Connect only the one to update."},
        {"list fails", [] { return util::Result<std::vector<ctrlPort>>(util::fail("access denied")); },
         "could not list the USB serial ports: access denied"},
    };
    // The override is accepted without looking for the file, so these runs get past the search for
    // the tool on machines without bossac. Each of them ends before the tool would be started.
    env.set("VX_BOSSAC", "bossac-not-needed");
    firmware::openCtrlPort() = [](const std::string&, int) -> util::Result<std::unique_ptr<firmware::ctrlConn>> {
        return util::fail("port busy");
    };
    // Runs before any select(), so it shows that the firmware file is checked before the
    // controllers are listed.
    EXPECT_EQ(run().Msg, "no valid controller firmware file selected - choose one first");
    select("c.bin");
    for (const auto& c : cases) {
        firmware::listControllers() = c.lister;
        auto s = run();
        EXPECT_EQ(s.Msg, c.msg) << c.what;
        EXPECT_EQ(s.State, "error") << c.what;
    }
    // Exactly one controller, and a running one, gets past the choice and on to opening its port,
    // where the failing opener takes over.
    firmware::listControllers() = list({{"COM9", false, ""}});
    EXPECT_EQ(run().Msg, "could not open COM9: port busy (close any program using it)");

    // The ports route shows the list, or the error beside an empty list.
    auto reply = panel::ctrlPortsRoute({});
    // Still the COM9 list set above; its empty serial number is left out here too.
    EXPECT_EQ(reply.body, "{\"ports\":[{\"port\":\"COM9\",\"boot\":false}]}\n");
    firmware::listControllers() = [] { return util::Result<std::vector<ctrlPort>>(util::fail("access denied")); };
    reply = panel::ctrlPortsRoute({});
    EXPECT_EQ(reply.body, "{\"error\":\"access denied\",\"ports\":[]}\n");
}

// The run is held inside the lister, so the second request is certain to arrive while the first is
// still at work.
TEST_F(CtrlFlash, OneUpdateAtATime) {
    select("c.bin");
    // Written by the test and read by the flashing thread, hence atomic. The lister captures it by
    // reference, so the run must be past the loop before the test returns.
    std::atomic<bool> release{false};
    firmware::listControllers() = [&] {
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return util::Result<std::vector<ctrlPort>>(std::vector<ctrlPort>{});
    };
    panel::Request post;
    post.method = "POST";
    auto first = panel::ctrlFlashRoute(post);
    // The route answers at once with the state "running" while the work goes on in the background.
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(util::parseJSON(first.body)->at("state"), "running");
    auto second = panel::ctrlFlashRoute(post);
    EXPECT_EQ(second.status, 409);
    EXPECT_EQ(second.body, "already running\n");
    // Lets the lister return an empty list, which ends the run with the error that no controller
    // was found.
    release = true;
    ASSERT_TRUE(zhtest::eventually([] { return firmware::ctrlFlashSnapshot().State == "error"; }));
    // Without POST the route only reports the state and starts no new run.
    EXPECT_EQ(util::parseJSON(panel::ctrlFlashRoute({}).body)->at("state"), "error");
}

TEST(FindBossac, OverrideShippedAndSystem) {
    zhtest::EnvGuard env;
    // Nothing exists at this path, so the override is returned as given, without a check.
    env.set("VX_BOSSAC", "D:\\tools\\bossac.exe");
    EXPECT_EQ(*firmware::findBossac(), "D:\\tools\\bossac.exe");
    env.set("VX_BOSSAC", "");
    if (platform::systemName() != "windows-amd64") {
        // A new, empty folder as PATH hides any bossac installed on the machine.
        env.set("PATH", util::pathString(zhtest::freshTempDir()));
        auto r = firmware::findBossac();
        EXPECT_EQ(r ? *r : r.error(),
                  "the flashing tool bossac was not found: install it (the bossa-cli package) or set VX_BOSSAC to its path");
        return;
    }
    // The installation's copy: missing, then present but not the one this build expects.
    const auto folder = std::filesystem::path(util::u8path(platform::programDir())) / "bossac";
    std::filesystem::remove_all(folder);
    auto r = firmware::findBossac();
    EXPECT_EQ(r ? *r : r.error(), "the flashing tool (bossac.exe) is missing from Helmsdeck's program folder: reinstall Helmsdeck");
    // A file with the right name but other contents. It must give a different message from a
    // missing one, so that the name alone is not enough.
    zhtest::writeText(folder / "bossac.exe", "planted");
    r = firmware::findBossac();
    EXPECT_EQ(r ? *r : r.error(),
              "the flashing tool (bossac.exe) in Helmsdeck's program folder has been changed: reinstall Helmsdeck");
    std::filesystem::remove_all(folder);
}

}  // namespace
