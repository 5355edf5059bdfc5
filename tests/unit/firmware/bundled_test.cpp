// Included firmware and the stored selections: which files of the folder are offered, how the
// newest per board is chosen, and how a selection is kept, refused and read back.
#include "firmware/bundled.h"

#include <gtest/gtest.h>

#include "../../tools/fw_image.h"
#include "../settings/settings_env.h"
#include "firmware/selection.h"
#include "util/text.h"

namespace {

using fwimage::ControllerFirmware;
using fwimage::DisplayFirmware;

// Gives each test an empty firmware folder below the settings test's root. Tests fill it with
// put() and then call the firmware functions, which find the folder through the environment.
class Bundled : public zhtest::SettingsTest {
protected:
    void SetUp() override {
        // Must come first: the folder is placed below root, which the base fixture provides.
        SettingsTest::SetUp();
        folder = root / "firmware";
        std::filesystem::create_directories(folder);
        // listBundled() takes its folder from this variable; MissingFolderIsAnEmptyList sets it
        // again to a path that doesn't exist.
        env.set("VX_BUNDLED_DIR", util::pathString(folder));
    }
    void put(const std::string& name, const std::string& bytes) { zhtest::writeText(folder / name, bytes); }
    static std::string display(const char* board, const char* ver) {
        return DisplayFirmware{.board = board, .version = ver}.build();
    }
    std::filesystem::path folder;
};

// One text per entry, so a single comparison covers content and order. An empty Board leaves two
// spaces, as in the controller row below.
std::vector<std::string> rows(const std::vector<firmware::bundledFW>& list) {
    std::vector<std::string> out;
    for (const auto& f : list) out.push_back(f.File + " " + f.Kind + " " + f.Board + " " + f.Version);
    return out;
}

TEST_F(Bundled, NewestPerBoardSortedByKindAndBoard) {
    put("Thermavix_7inch_v1.9.0.bin", display("WS7B", "1.9.0"));
    put("Thermavix_7inch_v1.10.0.bin", display("WS7B", "1.10.0"));  // numeric, not text order
    put("b_same.bin", display("SC01", "2.0.0"));
    // b_same.bin is written before a_same.bin, so creation order can't explain which one wins.
    put("a_same.bin", display("SC01", "2.0.0"));                   // a tie keeps the first name
    put("c_older.BIN", display("SC01", "1.0.0"));
    put("odd_board.bin", display("XY99", "9.9.9"));                // no display model: not offered
    put("damaged.bin", DisplayFirmware{.application = {.wrongChecksum = true}}.build());
    // Both controller files have identical bytes, so 1.2.0 beating 1.1.0 can only come from the
    // file names. The capitals show that name and extension match in either case.
    put("THERMAVIXCONTROLLER_V1.2.0.BIN", ControllerFirmware{}.build());
    put("ThermavixController_v1.1.0.bin", ControllerFirmware{}.build());
    put("notes.txt", display("WS7B", "5.0.0"));                    // not a .bin file
    std::filesystem::create_directories(folder / "old.bin");         // a folder
    const std::vector<std::string> want = {
        "THERMAVIXCONTROLLER_V1.2.0.BIN controller  1.2.0",
        "a_same.bin display SC01 2.0.0",
        "Thermavix_7inch_v1.10.0.bin display WS7B 1.10.0",
    };
    EXPECT_EQ(rows(firmware::listBundled()), want);
    // Index 0 is the controller because "controller" sorts before "display". Its empty board stays
    // in the JSON as a key.
    EXPECT_EQ(util::toJSON(firmware::bundledJSON(firmware::listBundled()[0])),
              R"({"file":"THERMAVIXCONTROLLER_V1.2.0.BIN","kind":"controller","board":"","version":"1.2.0"})");
}

TEST_F(Bundled, MissingFolderIsAnEmptyList) {
    env.set("VX_BUNDLED_DIR", util::pathString(root / "nowhere"));
    EXPECT_TRUE(firmware::listBundled().empty());
}

// The error joins the failing lines with "; ", each as name and detail, and leaves out the lines
// that passed.
TEST_F(Bundled, CheckFirmwareFileNamesTheFailingLines) {
    // Fails exactly two checks: the descriptor is missing and QQ is no known display model.
    put("Thermavix_3.5inch_v1.0.0.bin", DisplayFirmware{.descriptor = false, .board = "QQ"}.build());
    auto c = firmware::checkFirmwareFile(util::pathString(folder / "Thermavix_3.5inch_v1.0.0.bin"));
    EXPECT_EQ(c.error,
              "Thermavix_3.5inch_v1.0.0.bin failed the checks: Application descriptor: missing; "
              "Thermavix display firmware: this file is not for the 3.5\" or the 7\" display");
    // A refused file still reports the board read from its marker.
    EXPECT_EQ(c.fw.Board, "QQ");

    // Ten bytes are refused for their size, yet Kind is still filled in.
    put("thermavixcontroller.bin", std::string(10, 'x'));
    c = firmware::checkFirmwareFile(util::pathString(folder / "thermavixcontroller.bin"));
    EXPECT_EQ(c.fw.Kind, "controller");
    EXPECT_EQ(c.error, "thermavixcontroller.bin failed the checks: File size: 10 bytes is too small for controller firmware");

    // Only the start of the message is compared, since the rest depends on the system. File stays
    // empty when nothing could be read.
    c = firmware::checkFirmwareFile(util::pathString(folder / "missing.bin"));
    EXPECT_TRUE(util::startsWith(c.error, "open ")) << c.error;
    EXPECT_EQ(c.fw.File, "");
}

TEST_F(Bundled, SelectingOnlyListedBareNames) {
    put("Thermavix_7inch_v1.2.3.bin", display("WS7B", "1.2.3"));
    put("ThermavixController_1.3.0.bin", ControllerFirmware{}.build());
    // The second name leads from the folder back to a file that exists and is listed, so it is
    // refused for its path and not for being absent.
    for (const char* name : {"", "../firmware/Thermavix_7inch_v1.2.3.bin", "x/Thermavix_7inch_v1.2.3.bin",
                             "x\\Thermavix_7inch_v1.2.3.bin", "other.bin"})
        EXPECT_FALSE(firmware::selectBundled(name).found) << name;

    auto pick = firmware::selectBundled("Thermavix_7inch_v1.2.3.bin");
    ASSERT_TRUE(pick.found);
    EXPECT_TRUE(pick.info.OK);
    EXPECT_EQ(firmware::selectedFirmware().Name, "Thermavix_7inch_v1.2.3.bin");
    // Display and controller selections are kept apart, each with its own read function.
    pick = firmware::selectBundled("ThermavixController_1.3.0.bin");
    EXPECT_TRUE(pick.info.OK);
    EXPECT_EQ(firmware::selectedCtrlFirmware().info.Version, "1.3.0");
}

TEST_F(Bundled, RefusedUploadClearsTheSelection) {
    auto good = firmware::storeSelectedFirmware(display("WS7B", "1.2.3"), "good.bin");
    // status and info.OK differ: the refused upload below still returns a true status, and only
    // info.OK carries the verdict of the checks.
    ASSERT_TRUE(good.status);
    EXPECT_TRUE(good.info.OK);
    EXPECT_EQ(zhtest::readText(dir / "firmware" / "selected.name"), "good.bin");
    EXPECT_TRUE(firmware::selectedFirmware().OK);

    // A refused upload also removes the good selection stored before it, both the image and its
    // name, so nothing older remains selected.
    auto bad = firmware::storeSelectedFirmware("tiny", "bad.bin");
    EXPECT_TRUE(bad.status);
    EXPECT_FALSE(bad.info.OK);
    EXPECT_FALSE(std::filesystem::exists(dir / "firmware" / "selected.bin"));
    EXPECT_FALSE(std::filesystem::exists(dir / "firmware" / "selected.name"));
    EXPECT_FALSE(firmware::selectedFirmware().OK);

    // A stored file damaged afterwards is refused when read back.
    ASSERT_TRUE(firmware::storeCtrlFirmware(ControllerFirmware{}.build(), "c_1.0.0.bin").info.OK);
    // Size and stored name stay as they were and only the reset word is bad, so the refusal must
    // come from checking the bytes again on reading.
    zhtest::writeText(dir / "firmware" / "controller.bin", ControllerFirmware{.reset = 2}.build());
    EXPECT_FALSE(firmware::selectedCtrlFirmware().info.OK);
}

// Trailing separators are dropped before the last element is taken: "dir/" gives "dir". An empty
// name gives "." and a lone "/" stays.
TEST(UploadName, LastElementOfEitherSeparator) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "."}, {"a.bin", "a.bin"}, {"C:\\Users\\me\\a.bin", "a.bin"}, {"/tmp/x/a.bin", "a.bin"},
        {"dir/", "dir"}, {"..", ".."}, {"/", "/"},
    };
    for (auto [in, want] : cases) EXPECT_EQ(firmware::uploadName(in), want) << in;
}

}  // namespace
