/*
 * Judges a controller image by its size and by the first two words of its vector table, then takes
 * a version from the file name. The size line comes first because the stack and reset lines read
 * bytes 0 to 7 without a bounds check, so a wrong size ends the report there. Past that point both
 * table lines are added whatever they find, and the version line informs without affecting OK.
 */
#include "firmware/ctrl_image.h"

#include <boost/regex.hpp>
#include <cstdint>

#include "util/digest.h"
#include "util/format.h"

namespace firmware {

namespace {

constexpr uint32_t kRamStart = 0x20000000;
constexpr uint32_t kRamSize = 0x8000;
constexpr uint32_t kFlashEnd = 0x40000;
constexpr char kDisplayMagic = char(0xE9);

// Reads a little-endian word; the caller must make sure four bytes exist from `at`. The cast to
// uint8_t comes first because a signed char of 0x80 or more would sign-extend over the higher
// bytes.
uint32_t u32(std::string_view f, size_t at) {
    auto b = [&](size_t i) { return uint32_t(static_cast<uint8_t>(f[at + i])); };
    return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}

bool looksLikeDisplayFirmware(std::string_view file) { return !file.empty() && file[0] == kDisplayMagic; }

FwCheck sizeLine(std::string_view file) {
    if (file.size() < kCtrlFirmwareMin)
        return {"File size", false, util::sprintf("%zu bytes is too small for controller firmware", file.size())};
    if (file.size() > kCtrlFirmwareMax)
        return {"File size", false,
                util::sprintf("%zu bytes is larger than the controller's firmware area (240 KB)", file.size())};
    return {"File size", true, util::sprintf("%.1f KB", double(file.size()) / 1024.0)};
}

FwCheck stackLine(std::string_view file) {
    const uint32_t sp = u32(file, 0);
    // The upper bound is inclusive: a Cortex-M stack grows downwards, so 0x20008000, one past the
    // 32 KiB of RAM, is a normal start value. The first test keeps the unsigned subtraction from
    // wrapping.
    if (sp >= kRamStart && sp - kRamStart <= kRamSize)
        return {"Start-up stack (RAM)", true, util::sprintf("0x%08X", sp)};
    if (looksLikeDisplayFirmware(file))
        return {"Start-up stack (RAM)", false,
                "this is Thermavix display firmware, not controller firmware: use the display "
                "firmware section above"};
    return {"Start-up stack (RAM)", false,
            util::sprintf("stack pointer 0x%08X is not in the controller's RAM: not a controller "
                          "application image", sp)};
}

FwCheck resetLine(std::string_view file) {
    const uint32_t reset = u32(file, 4);
    const bool thumb = reset & 1;
    // A Cortex-M reset vector has bit 0 set for Thumb code: 0x2101 passes, 0x0101 falls in the
    // bootloader area, and 0x2100 is refused for its clear bit.
    if (thumb && reset >= kCtrlAppOffset && reset < kFlashEnd)
        return {"Start address (0x2000)", true, util::sprintf("reset handler 0x%08X", reset)};
    if (thumb && reset < kCtrlAppOffset)
        return {"Start address (0x2000)", false,
                util::sprintf("reset address 0x%08X is inside the bootloader area: this is a "
                              "full-chip or bootloader image, not the application image", reset)};
    return {"Start address (0x2000)", false,
            util::sprintf("reset address 0x%08X is not in the application area: this image is not "
                          "built to start at 0x2000", reset)};
}

}  // namespace

FwInfo validateCtrlImage(std::string_view file, const std::string& name) {
    FwInfo info;
    info.Name = name;
    info.Size = static_cast<long long>(file.size());
    info.Board = "controller";
    info.SHA256 = util::sha256Hex(file);

    FwCheck size = sizeLine(file);
    if (!size.OK) {
        if (looksLikeDisplayFirmware(file))
            size.Detail += ". This looks like Thermavix display firmware: use the display firmware section above";
        info.Checks.push_back(std::move(size));
        return info;
    }
    info.Checks.push_back(std::move(size));
    info.Checks.push_back(stackLine(file));
    info.Checks.push_back(resetLine(file));
    // Indexes 1 and 2 are the stack and reset lines just added; inserting a line before them would
    // shift both.
    info.OK = info.Checks[1].OK && info.Checks[2].OK;

    static const boost::regex versionPattern(R"((?i)v?(\d+\.\d+\.\d+))", boost::regex::perl);
    boost::smatch m;
    if (boost::regex_search(name, m, versionPattern)) {
        // A name such as "fw_V1.2.3.bin" gives "1.2.3", without the letter. Not finding that text
        // in the image changes the wording, not the verdict.
        info.Version = m[1].str();
        const bool inside = file.find(info.Version) != std::string_view::npos;
        info.Checks.push_back({"Version", true,
                               "version " + info.Version +
                                   (inside ? " (in the file name and inside the image)" : " (from the file name)")});
    }
    return info;
}

}  // namespace firmware
