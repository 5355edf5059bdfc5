// Display flashing: the choice of display and each of its messages, and whole runs against the
// esptool stand-in (a real process): the lock while it runs, progress, the log, the endings.
#include "firmware/flash_display.h"

#include <gtest/gtest.h>

#include "../../tools/fw_image.h"
#include "../settings/settings_env.h"
#include "display/choices.h"
#include "display/discovery.h"
#include "display/status.h"
#include "firmware/flash_state.h"
#include "firmware/selection.h"
#include "panel/flash_watch.h"
#include "platform/env.h"
#include "platform/process.h"
#include "util/text.h"

namespace {

using fwimage::DisplayFirmware;

// Board and Reported get the same value, as for a display that tells its own type. An empty board
// makes one that cannot, which then needs the user's choice.
display::DispStatus disp(std::string id, std::string port, std::string board) {
    display::DispStatus d;
    d.ID = std::move(id);
    d.Port = std::move(port);
    d.Board = d.Reported = std::move(board);
    return d;
}

// The product is fixed at 1001, so tests vary only the vendor: 303A in any case is taken as a
// display, 2886 is not.
platform::SerialPortInfo usbPort(std::string name, std::string vid, std::string serial) {
    return {std::move(name), true, std::move(vid), "1001", std::move(serial), "USB JTAG"};
}

class FlashTest : public zhtest::SettingsTest {
protected:
    void SetUp() override {
        SettingsTest::SetUp();
        // Reads the ports member at every call, so a test changes what is plugged in by assigning
        // to it. The lambda holds this and has to be removed in TearDown before the fixture goes
        // away.
        display::portLister() = [this] { return util::Result<std::vector<platform::SerialPortInfo>>(ports); };
    }
    void TearDown() override {
        display::useSystemPorts();
        SettingsTest::TearDown();
    }
    // The name "fw.bin" says nothing about the display, so the type has to be read from the image
    // itself.
    void select(const char* board) {
        ASSERT_TRUE(firmware::storeSelectedFirmware(DisplayFirmware{.board = board}.build(), "fw.bin").info.OK);
    }
    // Writes the status file in the settings folder, which is where flashTarget finds the displays
    // that are in use.
    void listed(const std::vector<display::DispStatus>& ds) {
        display::Status s;
        s.Time = 1700000000;
        s.Displays = ds;
        zhtest::writeText(file("status.json"), util::toJSON(display::statusJSON(s)));
    }
    // Gives the port or the error as one string. The "port " prefix keeps the two apart when a
    // check fails.
    std::string targetOf(const std::string& id) {
        auto t = firmware::flashTarget(id);
        return t ? "port " + t->port : t.error();
    }
    std::vector<platform::SerialPortInfo> ports;
};

// Walks through the choice in order: first the file, then the displays listed in the status file,
// then, if none is listed and no id was given, a single display found among the serial ports.
// Last, the display's type must match that of the file.
TEST_F(FlashTest, TargetChoiceAndItsMessages) {
    EXPECT_EQ(targetOf(""), "no valid firmware file selected - choose one first");
    select("WS7B");

    const std::string notFound =
        "display not found. Connect it with a USB-C data cable (hold BOOT while plugging in if it still isn't found).";
    EXPECT_EQ(targetOf(""), notFound);  // nothing listed, nothing enumerated
    ports = {usbPort("COM3", "303a", "AA"), usbPort("COM4", "303A", "BB")};
    // Two candidates are not guessed between. With nothing listed, the answer is the same as for
    // none.
    EXPECT_EQ(targetOf(""), notFound);  // two enumerated
    // The second port is from another vendor and does not count, so one display remains. It is
    // found but its type is unknown, which gives a different message.
    ports = {usbPort("COM3", "303a", "AA"), usbPort("COM9", "2886", "CC")};
    EXPECT_EQ(targetOf(""),
              "this display's firmware cannot report which display it is. Choose whether it is the 7\" or the 3.5\" "
              "display at the top of the window, then try again");
    // The id of an enumerated display is "SN-" plus its USB serial number, so the choice stored
    // under SN-AA applies to the port with serial AA.
    ASSERT_TRUE(display::setBoardChoice("SN-AA", "WS7B"));
    EXPECT_EQ(targetOf(""), "port COM3");  // the one enumerated display, with the user's choice
    ASSERT_TRUE(display::setBoardChoice("SN-AA", "SC01"));
    EXPECT_EQ(targetOf(""), "the selected file is for the 7\" display, but this display is the 3.5\" display. "
                            "Choose Thermavix_3.5inch_vX.Y.Z.bin");
    EXPECT_EQ(targetOf("SN-AA"), "the chosen display is no longer connected");  // an id is never enumerated

    // COM5 is not among the enumerated ports, so the port comes from the status file alone and the
    // display on COM3 is no longer considered.
    listed({disp("SN-1", "COM5", "WS7B")});
    EXPECT_EQ(targetOf(""), "port COM5");
    EXPECT_EQ(targetOf("SN-1"), "port COM5");
    EXPECT_EQ(targetOf("SN-2"), "the chosen display is no longer connected");

    // With several listed, an empty id is refused, while a given id is judged on its own: matching
    // type, wrong type, unknown type.
    listed({disp("SN-1", "COM5", "WS7B"), disp("SN-2", "COM6", "SC01"), disp("SN-3", "COM7", "")});
    EXPECT_EQ(targetOf(""), "several displays are connected: choose which one to update at the top of the window");
    EXPECT_EQ(targetOf("SN-1"), "port COM5");
    EXPECT_EQ(targetOf("SN-2"), "the selected file is for the 7\" display, but this display is the 3.5\" display. "
                                "Choose Thermavix_3.5inch_vX.Y.Z.bin");
    EXPECT_EQ(targetOf("SN-3"),
              "this display's firmware cannot report which display it is. Choose whether it is the 7\" or the 3.5\" "
              "display at the top of the window, then try again");
    // The same display that was refused above is accepted once the file is for its type.
    select("SC01");
    EXPECT_EQ(targetOf("SN-2"), "port COM6");
}

TEST(FlashState, LogKeepsTheLast60AndOneRunAtATime) {
    firmware::flashRecord rec;
    EXPECT_EQ(util::toJSON(firmware::flashStateJSON(rec.snapshot())),
              R"({"state":"idle","step":"","pct":0,"msg":"","log":[]})");
    ASSERT_TRUE(rec.begin());
    for (int i = 1; i <= 75; ++i) rec.log("line " + std::to_string(i));
    auto s = rec.snapshot();
    ASSERT_EQ(s.Log.size(), 60u);
    EXPECT_EQ(s.Log.front(), "line 16");
    EXPECT_EQ(s.Log.back(), "line 75");
    EXPECT_FALSE(rec.begin());
    rec.set([](firmware::FlashState& f) { f.Pct = 33; });
    // A failure clears the step, stores the message and logs it with "ERROR: " in front, but
    // leaves the percentage where the run stopped.
    rec.fail("it broke");
    s = rec.snapshot();
    EXPECT_EQ((std::vector<std::string>{s.State, s.Step, s.Msg, s.Log.back()}),
              (std::vector<std::string>{"error", "", "it broke", "ERROR: it broke"}));
    EXPECT_EQ(s.Pct, 33);
    // A finished run, even a failed one, frees the record; begin() then wipes the old percentage,
    // message and log.
    ASSERT_TRUE(rec.begin());
    EXPECT_EQ(util::toJSON(firmware::flashStateJSON(rec.snapshot())),
              R"({"state":"running","step":"Preparing","pct":0,"msg":"","log":[]})");
}

// Whole runs against the esptool stand-in, with the program clock driven by the test so the
// wait for the reader costs nothing.
class FlashRun : public FlashTest {
protected:
    void SetUp() override {
        FlashTest::SetUp();
        standin = platform::findProgram(util::joinPath(util::joinPath(platform::programDir(), ".."), "esptool_standin"));
        if (standin.empty()) GTEST_SKIP() << "the esptool stand-in is not built";
        // ensureEsptool returns this override as it is, so no run here downloads anything.
        env.set("VX_ESPTOOL", standin);
        env.set("VX_FLASHPORT", "");
        // The started process inherits these variables: it reads its mode from the control file
        // and leaves one line of JSON about its start in the record file.
        env.set("ZH_ESPTOOL_RECORD", util::pathString(root / "esptool.jsonl"));
        env.set("ZH_ESPTOOL_CONTROL", util::pathString(root / "esptool.control"));
        env.set("ZH_ESPTOOL_PAUSE_MS", "1");
        select("WS7B");
        // One listed display whose type matches the selected file, so an empty id is enough to
        // find the target.
        listed({disp("SN-1", "COM5", "WS7B")});
        firmware::displayFlash().set([](firmware::FlashState& s) { s = {}; });
    }
    void TearDown() override {
        // One test lowers this limit to 500 ms; left like that, it would cut short later runs in
        // the same process.
        firmware::esptoolLimit() = std::chrono::minutes(30);
        FlashTest::TearDown();
    }
    // The mode must be written before the tool starts. runFlash works on the calling thread, so
    // the snapshot is the final state.
    firmware::FlashState run(const std::string& mode) {
        zhtest::writeText(root / "esptool.control", mode);
        EXPECT_TRUE(firmware::displayFlash().begin());
        firmware::runFlash("");
        return firmware::flashSnapshot();
    }
    util::ojson record() {
        auto lines = util::split(zhtest::readText(root / "esptool.jsonl"), '\n');
        // The file ends with a line feed, so the last piece after splitting is empty and the
        // newest record is the one before it: "a\nb\n" gives a, b and an empty piece, and index 3
        // - 2 = 1 is b. With no record yet, the index wraps around and at() throws.
        auto j = util::parseJSON(lines.at(lines.size() - 2));
        return j ? *j : util::ojson();
    }
    zhtest::FakeClock clock;
    std::string standin;
};

TEST_F(FlashRun, WritesWithTheLockHeldAndEndsDone) {
    auto s = run("ok");
    EXPECT_EQ(s.State, "done");
    EXPECT_EQ(s.Pct, 100);
    EXPECT_EQ(s.Msg, "Firmware updated. The display restarts by itself (if the screen stays dark, unplug and replug the cable once).");
    EXPECT_EQ(s.Log.front(), "Updating the 7\" display on COM5");
    EXPECT_EQ(s.Log[1], "Flashing on COM5");
    EXPECT_EQ(s.Log[2], "esptool v5.6.0");
    EXPECT_EQ(s.Log.back(), "Done.");
    // Progress lines go to the percentage only; everything else the tool prints is kept.
    for (const auto& l : s.Log) EXPECT_FALSE(util::startsWith(l, "Writing at")) << l;
    EXPECT_NE(std::find(s.Log.begin(), s.Log.end(), "Hash of data verified."), s.Log.end());
    // The reader was given its 3.5 seconds before the tool started.
    EXPECT_GE(clock.sleeps(), 1);

    auto rec = record();
    // The tool notes what it finds in the lock while it runs, so this shows that the lock was held
    // at that time and named the port. The check below shows that it is released afterwards.
    EXPECT_EQ(rec["lock"], "COM5");
    // The digest of the file the tool was given, compared with that of the selection, shows that
    // the chosen firmware was the one handed over.
    EXPECT_EQ(rec["sha256"], firmware::selectedFirmware().SHA256);
    EXPECT_EQ(rec["args"], util::ojson(firmware::esptoolArgs("COM5", firmware::fwSelPath())));
    EXPECT_FALSE(std::filesystem::exists(file("flash.lock")));
}

TEST_F(FlashRun, FailingToolKeepsItsProgressAndTheSelection) {
    auto s = run("fail");
    EXPECT_EQ(s.State, "error");
    EXPECT_EQ(s.Msg, "flashing failed (exit status 2). Unplug the display, hold BOOT while plugging it in, then try again.");
    EXPECT_EQ(s.Log.back(), "ERROR: " + s.Msg);
    // The last progress before the failure stays visible and is not reset to 0 or raised to 100.
    EXPECT_EQ(s.Pct, 46);
    EXPECT_EQ(s.Step, "");
    EXPECT_NE(std::find(s.Log.begin(), s.Log.end(), "A fatal error occurred: Packet content transfer stopped (received 8 bytes)"),
              s.Log.end());
    EXPECT_FALSE(std::filesystem::exists(file("flash.lock")));
    // The selection survives a failure, so the user can try again without choosing the file a
    // second time.
    EXPECT_TRUE(firmware::selectedFirmware().OK);
}

TEST_F(FlashRun, LogKeepsTheLast60Lines) {
    auto s = run("chatty");
    EXPECT_EQ(s.State, "done");
    ASSERT_EQ(s.Log.size(), 60u);
    // The closing line is added after the tool's flood of output and must not be the one pushed
    // out.
    EXPECT_EQ(s.Log.back(), "Done.");
}

TEST_F(FlashRun, EsptoolFourProgressIsReadToo) {
    auto s = run("v4");
    EXPECT_EQ(s.State, "done");
    // esptool 4 writes progress as "(12 %)" or "(12%)"; both contain "%)", so one search covers
    // them.
    for (const auto& l : s.Log) EXPECT_FALSE(util::containsText(l, "%)")) << l;
}

TEST_F(FlashRun, ForcedPortAndToolThatCannotStartOrHangs) {
    env.set("VX_FLASHPORT", "COM42");
    // Without a status file and without enumerated ports, the forced port is the only way to a
    // target.
    std::filesystem::remove(file("status.json"));
    auto s = run("ok");
    EXPECT_EQ(s.State, "done");
    EXPECT_EQ(s.Log.front(), "Updating the  on COM42");
    EXPECT_EQ(record()["lock"], "COM42");

    env.set("VX_ESPTOOL", util::pathString(root / "no-such-tool"));
    s = run("ok");
    EXPECT_EQ(s.State, "error");
    EXPECT_TRUE(util::startsWith(s.Msg, "could not start esptool: ")) << s.Msg;

    env.set("VX_ESPTOOL", standin);
    firmware::esptoolLimit() = std::chrono::milliseconds(500);
    // Written directly, because run() would wait for the hanging tool to end.
    zhtest::writeText(root / "esptool.control", "hang");
    // Unlike runFlash, startFlash claims the record itself and returns while the run goes on in
    // the background.
    ASSERT_TRUE(firmware::startFlash(""));
    EXPECT_FALSE(firmware::startFlash(""));  // one run at a time
    EXPECT_TRUE(panel::displayFlashRunning());  // the control panel does not end meanwhile
    ASSERT_TRUE(zhtest::eventually([] { return firmware::flashSnapshot().State != "running"; }));
    EXPECT_FALSE(panel::displayFlashRunning());
    s = firmware::flashSnapshot();
    // The limit in the message is the one set above, and running out of time counts as a failed
    // flash with the same advice.
    EXPECT_EQ(s.Msg, "flashing failed (esptool did not finish within 500ms). Unplug the display, hold BOOT while "
                     "plugging it in, then try again.");
}

}  // namespace
