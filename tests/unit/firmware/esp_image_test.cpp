// Display firmware checks against images from the test image builder: every message, the
// size boundaries, the checksum placement, the partition table's MD5 entry and the marker.
#include "firmware/esp_image.h"

#include <gtest/gtest.h>

#include "../../tools/fw_image.h"
#include "util/digest.h"

namespace {

using firmware::checkEspImage;
using firmware::checkPartitions;
using firmware::FwInfo;
using firmware::validateFirmware;
using fwimage::DisplayFirmware;
using fwimage::EspImage;

// A report line as plain values. The defaulted comparison lets whole reports be compared as
// vectors, and the operator below makes a mismatch readable.
struct line {
    std::string name;
    bool ok;
    std::string detail;
    bool operator==(const line&) const = default;
};

// Keeps the report's order, so comparing the result also checks the order of the lines.
std::vector<line> linesOf(const FwInfo& info) {
    std::vector<line> out;
    for (const auto& c : info.Checks) out.push_back({c.Name, c.OK, c.Detail});
    return out;
}

// Has to be in the same namespace as line, since GoogleTest finds it by argument-dependent lookup;
// otherwise a failure would print raw bytes.
std::ostream& operator<<(std::ostream& os, const line& l) {
    return os << "{" << l.name << ", " << l.ok << ", " << l.detail << "}";
}

// Turns success and failure into one text, so a table needs only one expected string. The prefix
// keeps a success detail from being taken for an error with the same words.
std::string errorOf(const util::Result<std::string>& r) { return r ? "passed: " + *r : r.error(); }

// A sound image gives five lines. There is none for the application descriptor, which is reported
// only when it is missing.
TEST(ValidateFirmware, SoundImageGivesTheFullReport) {
    const std::string file = DisplayFirmware{}.build();
    const FwInfo info = validateFirmware(file, "Thermavix_7inch_v1.2.3.bin");
    EXPECT_TRUE(info.OK);
    EXPECT_EQ(info.Name, "Thermavix_7inch_v1.2.3.bin");
    EXPECT_EQ(info.Board, "WS7B");
    EXPECT_EQ(info.Version, "1.2.3");
    // The builder's default size, 0x20000 bytes, which is also the smallest accepted. Divided by
    // 1048576 it is 0.125, shown as 0.12 MB.
    EXPECT_EQ(info.Size, 131072);
    EXPECT_EQ(info.SHA256, util::sha256Hex(file));
    const std::vector<line> want = {
        {"File size", true, "0.12 MB"},
        {"Bootloader (ESP32-S3)", true, "2 segments, checksum and SHA-256 verified"},
        {"Partition table", true, "5 partitions, picture storage in place"},
        {"Application image", true, "2 segments, checksum and SHA-256 verified"},
        {"Thermavix display firmware", true, "7\" display, version 1.2.3"},
    };
    EXPECT_EQ(linesOf(info), want);
}

// Both limits are inclusive: 131072 and 15728640 (15 * 1048576) pass, one byte less or more is
// refused. A wrong size ends the report, so only one line remains.
TEST(ValidateFirmware, SizeBoundaries) {
    struct Case {
        size_t size;
        std::vector<line> first;  // the report's first line(s)
        // Also gives the expected verdict: 5 lines mean a sound image, 1 line a refused size.
        size_t lines;
    };
    const Case cases[] = {
        {131071, {{"File size", false, "131071 bytes is too small for a complete firmware"}}, 1},
        {131072, {{"File size", true, "0.12 MB"}}, 5},
        {15728640, {{"File size", true, "15.00 MB"}}, 5},
        {15728641, {{"File size", false, "15728641 bytes is larger than the display's firmware area"}}, 1},
        {0, {{"File size", false, "0 bytes is too small for a complete firmware"}}, 1},
    };
    for (const auto& c : cases) {
        std::string file = DisplayFirmware{.size = c.size}.build();
        // Forces the exact length whatever the builder returned, by cutting or by adding 0xFF
        // bytes. The size 0 case becomes an empty file here.
        file.resize(c.size, char(0xFF));
        const FwInfo info = validateFirmware(file, "f.bin");
        // Stops the test before the first line is read from a report that might be empty.
        ASSERT_EQ(info.Checks.size(), c.lines) << c.size;
        EXPECT_EQ(linesOf(info)[0], c.first[0]) << c.size;
        EXPECT_EQ(info.OK, c.lines == 5) << c.size;
        EXPECT_EQ(info.Size, (long long)c.size);
    }
}

// One image at offset 0 of a buffer, for the image check alone.
std::string imageFile(const EspImage& img) { return img.build(); }

// The check stops at the first fault, in this order: header length, magic byte, chip, segment
// count, each segment, checksum, digest. A case with several faults therefore expects the message
// of the earliest.
TEST(CheckEspImage, EveryMessageInItsOrder) {
    struct Case {
        const char* what;
        std::string file;
        size_t at;
        std::string want;
    };
    EspImage base;
    // Works on a copy of base, so a change made for one case can't leak into the next. The
    // parameter is generic because every lambda passed in has its own type.
    auto with = [&](auto change) {
        EspImage i = base;
        change(i);
        return i.build();
    };
    std::string sound = imageFile(base);
    // Segment numbers in messages start at 0. Cutting this image at 24 + 8 + 64 + 4 = 100 bytes
    // leaves half of the second 8-byte segment header, hence "segment 1".
    std::string twoSegments = imageFile(EspImage{.segments = {fwimage::filler(64), fwimage::filler(64)}});
    // The cut lengths follow from the layout of sound: the checksum is at 0x6F and the 32-byte
    // digest starts at 0x70. Keeping 0x6F bytes loses the checksum; keeping 0x70 + 31 loses only
    // the last digest byte. The header cuts keep 23 of 24 bytes, counted from the image's own
    // offset.
    const Case cases[] = {
        {"sound", sound, 0, "passed: 1 segments, checksum and SHA-256 verified"},
        {"header cut", sound.substr(0, 23), 0, "file ends before the image header"},
        {"header cut at the application", std::string(0x10000 + 23, char(0xFF)), 0x10000,
         "file ends before the image header"},
        {"no magic", std::string(0x10000 + 64, char(0xFF)), 0x10000, "no image header at 0x10000 (found 0xFF)"},
        {"other magic", with([](EspImage& i) { i.magic = 0xAB; }), 0, "no image header at 0x0 (found 0xAB)"},
        {"ESP32 chip", with([](EspImage& i) { i.chip = 0; }), 0, "built for another chip (id 0, ESP32-S3 expected)"},
        {"ESP32-C3 chip", with([](EspImage& i) { i.chip = 5; }), 0, "built for another chip (id 5, ESP32-S3 expected)"},
        // The chip is checked before the segment count.
        {"chip and count", with([](EspImage& i) { i.chip = 2; i.segmentCount = 0; }), 0,
         "built for another chip (id 2, ESP32-S3 expected)"},
        {"no segments", with([](EspImage& i) { i.segmentCount = 0; }), 0, "bad segment count 0"},
        {"17 segments", with([](EspImage& i) { i.segmentCount = 17; }), 0, "bad segment count 17"},
        {"16 segments", with([](EspImage& i) { i.segments.assign(16, fwimage::filler(16)); }), 0,
         "passed: 16 segments, checksum and SHA-256 verified"},
        {"segment header cut", twoSegments.substr(0, 24 + 8 + 64 + 4), 0, "file is truncated (segment 1)"},
        {"segment header cut, first", sound.substr(0, 24 + 7), 0, "file is truncated (segment 0)"},
        {"length past the end", with([](EspImage& i) {
             i.segments = {fwimage::filler(16), fwimage::filler(16)};
             // The override lands on the last segment: 0x100000 is the 1048576 in the message for
             // segment 1. The next case uses 0xFFFFFFFF, where adding the length to a position in
             // 32 bits would wrap and look as if it fitted.
             i.lengthOverride = 0x100000;
         }), 0, "file is truncated (segment 1 needs 1048576 bytes)"},
        {"length at the u32 limit", with([](EspImage& i) { i.lengthOverride = 0xFFFFFFFF; }), 0,
         "file is truncated (segment 0 needs 4294967295 bytes)"},
        {"checksum cut", sound.substr(0, 0x6F), 0, "file is truncated (checksum)"},
        {"checksum wrong", with([](EspImage& i) { i.wrongChecksum = true; }), 0,
         "image checksum is wrong (file damaged)"},
        {"digest cut", sound.substr(0, 0x70 + 31), 0, "file is truncated (digest)"},
        {"digest flag without digest", with([](EspImage& i) { i.hashAppended = false; i.hashByteSetButNoHash = true; }),
         0, "file is truncated (digest)"},
        {"digest wrong", with([](EspImage& i) { i.wrongHash = true; }), 0,
         "image SHA-256 digest is wrong (file damaged)"},
        {"no digest flag", with([](EspImage& i) { i.hashAppended = false; }), 0,
         "passed: 1 segments, checksum verified"},
    };
    for (const auto& c : cases) EXPECT_EQ(errorOf(checkEspImage(c.file, c.at)), c.want) << c.what;
}

// Without the flag an image ends at its checksum. The 32 bytes added here stand where a digest
// would be and don't match one, yet the image passes.
TEST(CheckEspImage, DigestBytesAreIgnoredWithoutTheFlag) {
    EspImage img{.hashAppended = false};
    std::string file = img.build() + std::string(32, char(0x77));
    EXPECT_EQ(errorOf(checkEspImage(file, 0)), "passed: 1 segments, checksum verified");
}

// The checksum byte ends a 16-byte row: a segment whose data ends one byte before a row end
// puts it right there; one that ends on a row boundary puts it at the end of the next row.
// The image is made by hand here so the rule is stated independently of the builder.
TEST(CheckEspImage, ChecksumPlacement) {
    struct Case {
        size_t dataLen;      // the segment ends at 24 + 8 + dataLen
        // Equals (32 + dataLen) | 15, counted from the start of the image.
        size_t checksumAt;
    };
    // 31 bytes end at 63, so the checksum is at 0x3F itself. 32 bytes end at 64, the start of a
    // new row, so it moves to 0x4F. 47 bytes end at 79 and give 0x4F again, with no padding.
    const Case cases[] = {{31, 0x3F}, {32, 0x4F}, {0, 0x2F}, {47, 0x4F}};
    // Runs each case at the start of the file and at the application's offset. Both are multiples
    // of 16, so rows of the image and rows of the file coincide.
    for (size_t at : {size_t(0), size_t(0x10000)}) {
        for (const auto& c : cases) {
            // Zeros everywhere else also leave the digest flag off, so the image may end right
            // after its checksum.
            std::string img(24, '\0');
            img[0] = char(0xE9);
            img[1] = 1;
            // The chip id of the ESP32-S3; any other value would be refused before the checksum is
            // looked at.
            img[12] = 9;
            std::string data = fwimage::filler(c.dataLen, 9);
            // The segment header is the load address followed by the data length, four bytes each.
            img += fwimage::u32(0x3FC88000) + fwimage::u32(uint32_t(c.dataLen)) + data;
            // The XOR starts at 0xEF and covers segment data only, not the headers or the padding.
            // With no data the checksum is 0xEF itself.
            uint8_t sum = 0xEF;
            for (unsigned char ch : data) sum ^= ch;
            // Pads with zeros up to and including the checksum's place, which the next line fills.
            img.resize(c.checksumAt + 1, '\0');
            img[c.checksumAt] = char(sum);
            std::string file = std::string(at, char(0xFF)) + img;
            EXPECT_TRUE(checkEspImage(file, at)) << c.dataLen << " at " << at << ": " << errorOf(checkEspImage(file, at));
            // The same byte one row later is not where the check looks.
            std::string moved = file.substr(0, at + c.checksumAt) + '\0' + std::string(15, '\0') + char(sum);
            // moved has a zero in the right place and the sum 16 bytes later. If the sum were
            // itself zero, that zero would be correct and the image would pass, so the case is
            // skipped.
            if (sum != 0) {
                EXPECT_EQ(errorOf(checkEspImage(moved, at)), "image checksum is wrong (file damaged)") << c.dataLen;
            }
        }
    }
}

// Each table is built into a full display image and only the partition check is run on it. The MD5
// entry ends the list, so a table that begins with it counts as empty.
TEST(CheckPartitions, EveryMessage) {
    using fwimage::PartitionTable;
    struct Case {
        const char* what;
        PartitionTable table;
        std::string want;
    };
    auto parts = fwimage::displayPartitions();
    // Returns a changed copy and leaves parts alone, so each case differs from the sound layout in
    // one thing.
    auto without = [&](const char* label) {
        auto p = parts;
        std::erase_if(p, [&](const auto& x) { return x.label == label; });
        return p;
    };
    // Applies the change to entries with this label. A label that isn't in the layout would return
    // the sound table unchanged and the case would test nothing.
    auto changed = [&](const char* label, auto change) {
        auto p = parts;
        for (auto& x : p)
            if (x.label == label) change(x);
        return p;
    };
    // The storage partition must match in label, offset and size. The 16-byte label fills its
    // field with no terminator, so comparing only the first six letters would wrongly accept it.
    // The last case has 96 entries of 32 bytes, which is exactly 0xC00, and so ends without a
    // marker.
    const Case cases[] = {
        {"sound", {}, "passed: 5 partitions, picture storage in place"},
        {"no MD5 entry, end marker", {.md5Entry = false}, "passed: 5 partitions, picture storage in place"},
        {"MD5 entry wrong", {.wrongMd5 = true}, "partition table checksum is wrong"},
        {"MD5 entry first", {.md5First = true}, "partition table is empty"},
        {"damaged entry", {.damagedEntry = 2}, "partition table is damaged"},
        {"end right away", {.parts = {}, .md5Entry = false}, "partition table is empty"},
        {"application moved", {.parts = changed("app0", [](auto& x) { x.offset = 0x20000; })},
         "no application partition at 0x10000"},
        {"application of another type", {.parts = changed("app0", [](auto& x) { x.type = 1; })},
         "no application partition at 0x10000"},
        {"no spiffs", {.parts = without("spiffs")},
         "custom-picture storage partition is missing or moved (this is not a Thermavix display layout)"},
        {"spiffs smaller", {.parts = changed("spiffs", [](auto& x) { x.size = 0xE0000; })},
         "custom-picture storage partition is missing or moved (this is not a Thermavix display layout)"},
        {"spiffs moved", {.parts = changed("spiffs", [](auto& x) { x.offset = 0xE00000; })},
         "custom-picture storage partition is missing or moved (this is not a Thermavix display layout)"},
        {"spiffs renamed", {.parts = changed("spiffs", [](auto& x) { x.label = "spiffs2"; })},
         "custom-picture storage partition is missing or moved (this is not a Thermavix display layout)"},
        {"spiffs label of 16 bytes", {.parts = changed("spiffs", [](auto& x) { x.label = "spiffs\1\1\1\1\1\1\1\1\1\1"; })},
         "custom-picture storage partition is missing or moved (this is not a Thermavix display layout)"},
        {"neither", {.parts = without("app0")}, "no application partition at 0x10000"},
        {"96 entries, no end", {.fillAllEntries = true}, "passed: 96 partitions, picture storage in place"},
    };
    for (const auto& c : cases) {
        DisplayFirmware fw{.table = c.table};
        std::string file = fw.build();
        // Nothing past the table's 0xC00 bytes is read as an entry.
        file[0x8C00] = 0x12;
        EXPECT_EQ(errorOf(checkPartitions(file)), c.want) << c.what;
    }
    // With both wrong, the application is reported.
    DisplayFirmware both;
    // Both partitions are still present but no longer match, one by its size and the other by its
    // offset.
    for (auto& x : both.table.parts) {
        if (x.label == "spiffs") x.size = 0x1000;
        if (x.label == "app0") x.offset = 0x30000;
    }
    EXPECT_EQ(errorOf(checkPartitions(both.build())), "no application partition at 0x10000");
    // The table runs from 0x8000 to 0x8C00, so 0x8BFF bytes are one too few.
    EXPECT_EQ(errorOf(checkPartitions(std::string(0x8BFF, char(0xFF)))), "file ends before the partition table");
}

// Once the size is right, a failed part doesn't stop the others: bootloader, table, application
// and marker each get their line. The descriptor line is added only if the application image is
// sound and the descriptor is missing.
TEST(ValidateFirmware, StructuralLinesAndMarker) {
    struct Case {
        const char* what;
        DisplayFirmware fw;
        std::vector<line> tail;  // the lines after "File size"
        std::string board, version;
    };
    const line boot{"Bootloader (ESP32-S3)", true, "2 segments, checksum and SHA-256 verified"};
    const line table{"Partition table", true, "5 partitions, picture storage in place"};
    const line app{"Application image", true, "2 segments, checksum and SHA-256 verified"};
    const line ws7b{"Thermavix display firmware", true, "7\" display, version 1.2.3"};
    // Used when no well-formed marker is found, which includes a two-part version or an empty
    // board. Board and Version then stay empty.
    const line noMarker{"Thermavix display firmware", false,
                        "this file is not Thermavix display firmware (no identification inside)"};
    // Used when the marker is well formed but its board is no known model. Board and Version are
    // still reported, and the comparison is case-sensitive: ws7b is refused.
    const line notOurs{"Thermavix display firmware", false, "this file is not for the 3.5\" or the 7\" display"};
    // The marker is searched for from the application's offset, 0x10000, to the end of the file,
    // so one at 0x9000 is not seen. The marker is 30 bytes long, so at 0x20000 - 30 it ends with
    // the file's last byte. It is found even when the application image is damaged.
    const Case cases[] = {
        {"3.5 inch", {.board = "SC01", .version = "1.0.20"}, {boot, table, app, {"Thermavix display firmware", true, "3.5\" display, version 1.0.20"}}, "SC01", "1.0.20"},
        {"version with a suffix", {.version = "2.0.1-beta.3"}, {boot, table, app, {"Thermavix display firmware", true, "7\" display, version 2.0.1-beta.3"}}, "WS7B", "2.0.1-beta.3"},
        {"unknown board", {.board = "XYZ_9"}, {boot, table, app, notOurs}, "XYZ_9", "1.2.3"},
        {"lower-case board is not a model", {.board = "ws7b"}, {boot, table, app, notOurs}, "ws7b", "1.2.3"},
        {"no marker", {.markerInApp = false}, {boot, table, app, noMarker}, "", ""},
        {"marker only below the application", {.markerInApp = false, .markerAt = 0x9000}, {boot, table, app, noMarker}, "", ""},
        {"marker at the very end", {.markerInApp = false, .markerAt = 0x20000 - 30, .size = 0x20000}, {boot, table, app, ws7b}, "WS7B", "1.2.3"},
        {"two-part version", {.markerText = "VXFWINFO|board=WS7B|ver=1.2|"}, {boot, table, app, noMarker}, "", ""},
        {"empty board", {.markerText = "VXFWINFO|board=|ver=1.2.3|"}, {boot, table, app, noMarker}, "", ""},
        {"descriptor missing", {.descriptor = false}, {boot, table, app, {"Application descriptor", false, "missing"}, ws7b}, "WS7B", "1.2.3"},
        {"bad bootloader does not stop the rest", {.bootloader = {.chip = 2}},
         {{"Bootloader (ESP32-S3)", false, "built for another chip (id 2, ESP32-S3 expected)"}, table, app, ws7b}, "WS7B", "1.2.3"},
        {"bad application: no descriptor line", {.application = {.segments = {fwimage::filler(64)}, .wrongChecksum = true}, .markerInApp = false, .markerAt = 0x11000},
         {boot, table, {"Application image", false, "image checksum is wrong (file damaged)"}, ws7b}, "WS7B", "1.2.3"},
        {"bad table", {.table = {.wrongMd5 = true}}, {boot, {"Partition table", false, "partition table checksum is wrong"}, app, ws7b}, "WS7B", "1.2.3"},
    };
    for (const auto& c : cases) {
        const FwInfo info = validateFirmware(c.fw.build(), "f.bin");
        auto lines = linesOf(info);
        // The next lines take the first element and begin() + 1, which need a non-empty report.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].name, "File size");
        EXPECT_EQ(std::vector<line>(lines.begin() + 1, lines.end()), c.tail) << c.what;
        EXPECT_EQ(info.Board, c.board) << c.what;
        EXPECT_EQ(info.Version, c.version) << c.what;
        bool all = true;
        // info.OK has to be the AND of all lines, so one failing line refuses the file even if the
        // marker was recognised.
        for (const auto& l : lines) all = all && l.ok;
        EXPECT_EQ(info.OK, all) << c.what;
    }
}

// Three markers in rising order: a malformed one at 0x12000, the builder's at 0x18000 and another
// valid one at 0x1C000. The first valid one counts, so the search must go on after a malformed
// marker.
TEST(ValidateFirmware, LeftmostMarkerWins) {
    DisplayFirmware fw{.markerInApp = false, .markerAt = 0x18000};
    std::string file = fw.build();
    // Looks like a marker, but its version has one part instead of three.
    const std::string broken = "VXFWINFO|board=WS7B|ver=9|";
    const std::string second = "VXFWINFO|board=SC01|ver=3.0.0|";
    // Replaces as many bytes as it inserts, so the file keeps its length and the later marker its
    // offset.
    file.replace(0x12000, broken.size(), broken);
    file.replace(0x1C000, second.size(), second);
    const FwInfo info = validateFirmware(file, "f.bin");
    EXPECT_EQ(info.Board, "WS7B");
    EXPECT_EQ(info.Version, "1.2.3");
}

// Empty name, version, board and sha256 are left out, while ok, size and checks are written even
// when false, 0 or empty. The comparison is on the text, so the order of the keys counts too.
TEST(FwInfoJSON, FieldOrderAndEmptyTextsLeftOut) {
    EXPECT_EQ(util::toJSON(firmware::fwInfoJSON(firmware::refusedUpload(15728642, "file is too large to be display firmware"))),
              R"({"ok":false,"size":15728642,"checks":[{"name":"File size","ok":false,"detail":"file is too large to be display firmware"}]})");
    FwInfo empty;
    EXPECT_EQ(util::toJSON(firmware::fwInfoJSON(empty)), R"({"ok":false,"size":0,"checks":[]})");
    FwInfo full{true, "a<b>.bin", "1.0.0", "WS7B", 5, "ab", {{"File size", true, "x"}}};
    EXPECT_EQ(util::toJSON(firmware::fwInfoJSON(full)),
              R"({"ok":true,"name":"a\u003cb\u003e.bin","version":"1.0.0","board":"WS7B","size":5,"sha256":"ab","checks":[{"name":"File size","ok":true,"detail":"x"}]})");
}

}  // namespace
