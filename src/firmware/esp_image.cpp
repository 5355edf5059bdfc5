/*
 * Examines a complete display flash image at fixed offsets and collects one report line per
 * finding. validateFirmware settles the size first; after that the bootloader, partition,
 * application and marker checks all run even when an earlier one fails, and OK needs every line to
 * pass. checkEspImage serves both images and, like checkPartitions, stops at its first error,
 * which lineOf turns into a failing line. The byte readers do not check bounds, so sizes must be
 * compared before they are called.
 */
#include "firmware/esp_image.h"

#include <boost/regex.hpp>
#include <cstdint>
#include <cstring>

#include "display/boards.h"
#include "util/digest.h"
#include "util/format.h"

namespace firmware {

namespace {

constexpr uint8_t kImageMagic = 0xE9;
constexpr uint16_t kChipESP32S3 = 9;
constexpr size_t kImageHeader = 24;
constexpr size_t kSegmentHeader = 8;
constexpr unsigned kMaxSegments = 16;
constexpr size_t kTableBytes = 0xC00;
constexpr size_t kEntryBytes = 32;
constexpr uint32_t kPictureStorageAt = 0xF00000;
constexpr uint32_t kPictureStorageSize = 0xF0000;
constexpr uint32_t kAppDescriptorWord = 0xABCD5432;
// 0x20 is the 24-byte image header plus the 8-byte segment header, so the descriptor is expected
// at the start of the application's first segment data.
constexpr size_t kAppDescriptorAt = kApplicationAt + 0x20;

uint8_t u8(std::string_view f, size_t at) { return static_cast<uint8_t>(f[at]); }

uint16_t u16(std::string_view f, size_t at) { return uint16_t(u8(f, at) | u8(f, at + 1) << 8); }

// Each byte is widened to uint32_t before its shift; as a plain int, a top byte of 0x80 or more
// shifted by 24 would run into the sign bit.
uint32_t u32(std::string_view f, size_t at) {
    return uint32_t(u8(f, at)) | uint32_t(u8(f, at + 1)) << 8 | uint32_t(u8(f, at + 2)) << 16 |
           uint32_t(u8(f, at + 3)) << 24;
}

// Compiled on first use and then shared. Group 1 is the board and group 2 the version, which may
// carry a suffix as in "1.2.3-rc1"; the closing bar is required, so a cut-off marker does not
// match.
const boost::regex& markerPattern() {
    static const boost::regex re(
        R"(VXFWINFO\|board=([A-Za-z0-9_-]+)\|ver=([0-9]+\.[0-9]+\.[0-9]+(?:[-+.][0-9A-Za-z.]+)?)\|)",
        boost::regex::perl);
    return re;
}

struct marker {
    std::string board, version;
};

// The leftmost identification marker from the application on. The literal start is found
// first, so the pattern runs only where a marker can begin.
bool findMarker(std::string_view file, marker& out) {
    if (file.size() <= kApplicationAt) return false;
    std::string_view area = file.substr(kApplicationAt);
    // The literal can also occur without a complete marker behind it, so a failed match moves on
    // by one byte and searches again.
    for (size_t at = area.find("VXFWINFO"); at != std::string_view::npos;
         at = area.find("VXFWINFO", at + 1)) {
        boost::match_results<std::string_view::const_iterator> m;
        // match_continuous ties the match to `at`; without it each attempt could scan the rest of
        // the image.
        if (boost::regex_search(area.begin() + long(at), area.end(), m, markerPattern(),
                                boost::match_continuous)) {
            out.board = m[1].str();
            out.version = m[2].str();
            return true;
        }
    }
    return false;
}

FwCheck lineOf(const char* name, const util::Result<std::string>& r) {
    return r ? FwCheck{name, true, *r} : FwCheck{name, false, r.error()};
}

}  // namespace

util::Result<std::string> checkEspImage(std::string_view file, size_t at) {
    const size_t size = file.size();
    if (size < at + kImageHeader) return util::fail("file ends before the image header");
    if (u8(file, at) != kImageMagic)
        return util::fail(util::sprintf("no image header at 0x%zX (found 0x%02X)", at, u8(file, at)));
    if (uint16_t chip = u16(file, at + 12); chip != kChipESP32S3)
        return util::fail(util::sprintf("built for another chip (id %d, ESP32-S3 expected)", chip));
    const unsigned segments = u8(file, at + 1);
    if (segments == 0 || segments > kMaxSegments)
        return util::fail(util::sprintf("bad segment count %u", segments));

    // Points at the next segment header. It is 64 bits wide so that adding a length of up to
    // 0xFFFFFFFF taken from the file cannot wrap past the size tests below.
    uint64_t pos = at + kImageHeader;
    // 0xEF is the ESP image format's checksum seed. Segment data is XORed into it; the image and
    // segment headers are left out.
    uint8_t sum = 0xEF;
    for (unsigned i = 0; i < segments; ++i) {
        if (size < pos + kSegmentHeader) return util::fail(util::sprintf("file is truncated (segment %u)", i));
        const uint32_t n = u32(file, size_t(pos) + 4);
        if (size < pos + kSegmentHeader + n)
            return util::fail(util::sprintf("file is truncated (segment %u needs %u bytes)", i, n));
        for (size_t k = size_t(pos) + kSegmentHeader, e = k + n; k < e; ++k) sum ^= u8(file, k);
        pos += kSegmentHeader + n;
    }
    // The checksum byte ends a 16-byte row: its offset plus one is a multiple of 16.
    const uint64_t end = (pos + 16) & ~uint64_t(15);
    // With segments ending at 100, (100 + 16) & ~15 is 112 and the checksum sits at 111; ending at
    // 111 gives the same row, while ending at 112 starts a new one with its checksum at 127.
    // Working with file offsets is right because `at` is itself a multiple of 16.
    if (size < end) return util::fail("file is truncated (checksum)");
    if (u8(file, size_t(end) - 1) != sum) return util::fail("image checksum is wrong (file damaged)");
    // Header byte 23 tells whether a SHA-256 follows the checksum row; an image without one passes
    // on its checksum alone.
    if (u8(file, at + 23) != 1) return util::sprintf("%u segments, checksum verified", segments);

    if (size < end + 32) return util::fail("file is truncated (digest)");
    // The digest covers the image from its header through the checksum byte, so the range starts
    // at `at`, not at the start of the file.
    const auto digest = util::sha256(file.substr(at, size_t(end) - at));
    if (std::memcmp(digest.data(), file.data() + end, digest.size()) != 0)
        return util::fail("image SHA-256 digest is wrong (file damaged)");
    return util::sprintf("%u segments, checksum and SHA-256 verified", segments);
}

util::Result<std::string> checkPartitions(std::string_view file) {
    if (file.size() < kPartitionsAt + kTableBytes) return util::fail("file ends before the partition table");
    int count = 0;
    bool application = false, pictures = false;
    // The table has room for 0xC00 / 32 = 96 entries; the size test above covers all of them, so
    // the reads in the loop need no further checks.
    for (size_t at = kPartitionsAt; at + kEntryBytes <= kPartitionsAt + kTableBytes; at += kEntryBytes) {
        const uint8_t m0 = u8(file, at), m1 = u8(file, at + 1);
        // The checksum entry holds, in its second half, the MD5 of the entries before it. It also
        // ends the table, so nothing after it is read.
        if (m0 == 0xEB && m1 == 0xEB) {
            const auto digest = util::md5(file.substr(kPartitionsAt, at - kPartitionsAt));
            if (std::memcmp(digest.data(), file.data() + at + 16, digest.size()) != 0)
                return util::fail("partition table checksum is wrong");
            break;
        }
        // Erased flash reads as 0xFF and ends the list too; a table ending this way has no
        // checksum compared.
        if (m0 == 0xFF && m1 == 0xFF) break;
        if (m0 != 0xAA || m1 != 0x50) return util::fail("partition table is damaged");
        ++count;
        const uint8_t type = u8(file, at + 2);
        const uint32_t offset = u32(file, at + 4), length = u32(file, at + 8);
        // The label field is filled up with zero bytes, and "spiffs" would not compare equal with
        // them still attached.
        std::string_view label = file.substr(at + 12, 16);
        while (!label.empty() && label.back() == '\0') label.remove_suffix(1);
        if (type == 0 && offset == kApplicationAt) application = true;
        // Name, offset and size must all match, since a storage partition that moved or changed
        // size means another flash layout.
        if (label == "spiffs" && offset == kPictureStorageAt && length == kPictureStorageSize)
            pictures = true;
    }
    if (count == 0) return util::fail("partition table is empty");
    if (!application) return util::fail("no application partition at 0x10000");
    if (!pictures)
        return util::fail(
            "custom-picture storage partition is missing or moved (this is not a Thermavix display "
            "layout)");
    return util::sprintf("%d partitions, picture storage in place", count);
}

FwInfo validateFirmware(std::string_view file, const std::string& name) {
    FwInfo info;
    info.Name = name;
    info.Size = static_cast<long long>(file.size());
    info.SHA256 = util::sha256Hex(file);

    if (file.size() < kDisplayFirmwareMin) {
        info.Checks.push_back({"File size", false,
                               util::sprintf("%zu bytes is too small for a complete firmware", file.size())});
        return info;
    }
    if (file.size() > kDisplayFirmwareMax) {
        info.Checks.push_back({"File size", false,
                               util::sprintf("%zu bytes is larger than the display's firmware area", file.size())});
        return info;
    }
    info.Checks.push_back({"File size", true, util::sprintf("%.2f MB", double(file.size()) / 1048576.0)});
    info.Checks.push_back(lineOf("Bootloader (ESP32-S3)", checkEspImage(file, kBootloaderAt)));
    info.Checks.push_back(lineOf("Partition table", checkPartitions(file)));
    info.Checks.push_back(lineOf("Application image", checkEspImage(file, kApplicationAt)));
    // back() must still be the application line here, so nothing may be added in between. The
    // descriptor is looked at only in an image that passed, and a line appears only when it is
    // missing.
    if (info.Checks.back().OK &&
        (file.size() < kAppDescriptorAt + 4 || u32(file, kAppDescriptorAt) != kAppDescriptorWord))
        info.Checks.push_back({"Application descriptor", false, "missing"});

    // Board and version are filled in even for an unknown board, so the report can still show what
    // the file says about itself.
    if (marker m; findMarker(file, m)) {
        info.Board = m.board;
        info.Version = m.version;
        if (const auto* board = display::findBoard(m.board))
            info.Checks.push_back({"Thermavix display firmware", true,
                                   board->Name + ", version " + m.version});
        else
            info.Checks.push_back({"Thermavix display firmware", false,
                                   "this file is not for the 3.5\" or the 7\" display"});
    } else {
        info.Checks.push_back({"Thermavix display firmware", false,
                               "this file is not Thermavix display firmware (no identification inside)"});
    }
    // Starts from true and is cleared by any failing line, whatever its position; a check added
    // above counts without a change here.
    info.OK = true;
    for (const auto& c : info.Checks) info.OK = info.OK && c.OK;
    return info;
}

}  // namespace firmware
