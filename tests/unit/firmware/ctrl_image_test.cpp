// Controller firmware checks against images from the test image builder: the size limits,
// the two vector-table words, display firmware chosen in the wrong place, the file-name version.
#include "firmware/ctrl_image.h"

#include <gtest/gtest.h>

#include "../../tools/fw_image.h"
#include "util/digest.h"

namespace {

using firmware::validateCtrlImage;
using fwimage::ControllerFirmware;

// One image with the report expected for it. Members of fw that a case doesn't set keep the
// builder's defaults, which give a 4096-byte image that passes.
struct Case {
    const char* what;
    ControllerFirmware fw;
    std::string name;
    std::vector<std::pair<std::string, std::string>> lines;  // name and detail
    // Verdict for the entry of lines at the same index, so both lists must have the same length.
    std::vector<bool> ok;
    std::string version;
};

// A wrong size ends the report after one line. Otherwise size, stack and start address are all
// reported, even if one fails, and a version line follows when the file name holds a version.
TEST(ValidateCtrlImage, EveryLineAndMessage) {
    // The builder's default stack word, and also the highest one accepted: 0x20000000 and
    // 0x20008000 pass, while 0x1FFFFFFC and 0x20008004 fail.
    const std::string stackOK = "0x20008000";
    // The reset word must be odd and lie in the application area: 0x2101 and 0x3FFFF pass, 0x2100
    // and 0x40001 fail. Oddness is tested before the bootloader range, so 0x101 gets the
    // bootloader message but 0x100 the general one.
    const std::string resetOK = "reset handler 0x00002101";
    // 240 KB is 240 * 1024 = 245760 bytes, which still passes; one byte more is refused.
    const std::string tooBig = "245761 bytes is larger than the controller's firmware area (240 KB)";
    // Added to the size message when the file looks like display firmware. If such a file has an
    // acceptable size, as with 4096 bytes, the hint replaces the stack message instead.
    const std::string display = ". This looks like Thermavix display firmware: use the display firmware section above";
    // A version line passes whether or not the version is also found inside the image; only its
    // wording changes. After a size failure Version stays empty even if the name has one, as with
    // c_1.0.0.bin at 10 bytes.
    const Case cases[] = {
        {"1023 bytes", {.size = 1023}, "c.bin", {{"File size", "1023 bytes is too small for controller firmware"}}, {false}, ""},
        {"empty", {.size = 0}, "c.bin", {{"File size", "0 bytes is too small for controller firmware"}}, {false}, ""},
        {"1024 bytes", {.size = 1024}, "c.bin",
         {{"File size", "1.0 KB"}, {"Start-up stack (RAM)", stackOK}, {"Start address (0x2000)", resetOK}}, {true, true, true}, ""},
        {"245760 bytes", {.size = 245760}, "c.bin",
         {{"File size", "240.0 KB"}, {"Start-up stack (RAM)", stackOK}, {"Start address (0x2000)", resetOK}}, {true, true, true}, ""},
        {"245761 bytes", {.size = 245761}, "c.bin", {{"File size", tooBig}}, {false}, ""},
        {"display firmware of several MiB", {.size = 3 << 20, .displayMagic = true}, "Thermavix_7inch_v1.2.3.bin",
         {{"File size", "3145728 bytes is larger than the controller's firmware area (240 KB)" + display}}, {false}, ""},
        {"small display-like file", {.size = 4096, .displayMagic = true}, "c.bin",
         {{"File size", "4.0 KB"},
          {"Start-up stack (RAM)", "this is Thermavix display firmware, not controller firmware: use the display firmware section above"},
          {"Start address (0x2000)", resetOK}}, {true, false, true}, ""},
        {"tiny display-like file", {.size = 100, .displayMagic = true}, "c.bin",
         {{"File size", "100 bytes is too small for controller firmware" + display}}, {false}, ""},
        {"stack above RAM", {.stack = 0x20008004}, "c.bin",
         {{"File size", "4.0 KB"},
          {"Start-up stack (RAM)", "stack pointer 0x20008004 is not in the controller's RAM: not a controller application image"},
          {"Start address (0x2000)", resetOK}}, {true, false, true}, ""},
        {"stack below RAM", {.stack = 0x1FFFFFFC}, "c.bin",
         {{"File size", "4.0 KB"},
          {"Start-up stack (RAM)", "stack pointer 0x1FFFFFFC is not in the controller's RAM: not a controller application image"},
          {"Start address (0x2000)", resetOK}}, {true, false, true}, ""},
        {"stack at RAM start", {.stack = 0x20000000}, "c.bin",
         {{"File size", "4.0 KB"}, {"Start-up stack (RAM)", "0x20000000"}, {"Start address (0x2000)", resetOK}}, {true, true, true}, ""},
        {"even reset", {.reset = 0x2100}, "c.bin",
         {{"File size", "4.0 KB"}, {"Start-up stack (RAM)", stackOK},
          {"Start address (0x2000)", "reset address 0x00002100 is not in the application area: this image is not built to start at 0x2000"}},
         {true, true, false}, ""},
        {"bootloader reset", {.reset = 0x101}, "c.bin",
         {{"File size", "4.0 KB"}, {"Start-up stack (RAM)", stackOK},
          {"Start address (0x2000)", "reset address 0x00000101 is inside the bootloader area: this is a full-chip or bootloader image, not the application image"}},
         {true, true, false}, ""},
        {"reset past the flash", {.reset = 0x40001}, "c.bin",
         {{"File size", "4.0 KB"}, {"Start-up stack (RAM)", stackOK},
          {"Start address (0x2000)", "reset address 0x00040001 is not in the application area: this image is not built to start at 0x2000"}},
         {true, true, false}, ""},
        {"last reset in the flash", {.reset = 0x3FFFF}, "c.bin",
         {{"File size", "4.0 KB"}, {"Start-up stack (RAM)", stackOK}, {"Start address (0x2000)", "reset handler 0x0003FFFF"}},
         {true, true, true}, ""},
        {"version inside", {.embedded = "fw 1.4.0"}, "ThermavixController_V1.4.0.bin",
         {{"File size", "4.0 KB"}, {"Start-up stack (RAM)", stackOK}, {"Start address (0x2000)", resetOK},
          {"Version", "version 1.4.0 (in the file name and inside the image)"}}, {true, true, true, true}, "1.4.0"},
        {"version from the name only", {}, "thermavixcontroller-v2.10.3.bin",
         {{"File size", "4.0 KB"}, {"Start-up stack (RAM)", stackOK}, {"Start address (0x2000)", resetOK},
          {"Version", "version 2.10.3 (from the file name)"}}, {true, true, true, true}, "2.10.3"},
        {"version line never fails", {.reset = 0x100}, "c_1.0.0.bin",
         {{"File size", "4.0 KB"}, {"Start-up stack (RAM)", stackOK},
          {"Start address (0x2000)", "reset address 0x00000100 is not in the application area: this image is not built to start at 0x2000"},
          {"Version", "version 1.0.0 (from the file name)"}}, {true, true, false, true}, "1.0.0"},
        {"too small: no version line", {.size = 10}, "c_1.0.0.bin",
         {{"File size", "10 bytes is too small for controller firmware"}}, {false}, ""},
    };
    for (const auto& c : cases) {
        const std::string file = c.fw.build();
        const auto info = validateCtrlImage(file, c.name);
        // Must be an ASSERT, because the loop below indexes Checks by the expected count and would
        // read past the end of a shorter report.
        ASSERT_EQ(info.Checks.size(), c.lines.size()) << c.what;
        bool allOK = true;
        for (size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(info.Checks[i].Name, c.lines[i].first) << c.what;
            EXPECT_EQ(info.Checks[i].Detail, c.lines[i].second) << c.what;
            EXPECT_EQ(info.Checks[i].OK, c.ok[i]) << c.what << " line " << i;
            // The overall verdict is the AND of the lines: true, true, false, true in "version
            // line never fails" makes info.OK false.
            allOK = allOK && c.ok[i];
        }
        EXPECT_EQ(info.OK, allOK) << c.what;
        EXPECT_EQ(info.Version, c.version) << c.what;
        // These last fields are filled in for refused files too: an empty file still has its
        // board, name, size 0 and the hash of no bytes.
        EXPECT_EQ(info.Board, "controller");
        EXPECT_EQ(info.Name, c.name);
        EXPECT_EQ(info.Size, (long long)file.size());
        EXPECT_EQ(info.SHA256, util::sha256Hex(file));
    }
}

}  // namespace
