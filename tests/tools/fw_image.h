#pragma once
// Firmware image builder for the tests: real-format ESP32-S3 flash images of the display
// (bootloader image, partition table with its MD5 entry, application image with descriptor,
// segments, checksum byte and optional SHA-256, the identification marker) and controller
// application images (vector table), each with switches that break one rule at a time.
//
// Used by the unit tests directly and by the integration tests through the fw_image program.
// Tests name only the switches they change.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "util/digest.h"

namespace fwimage {

inline void putU16(std::string& b, size_t at, uint16_t v) {
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}

inline void putU32(std::string& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

inline std::string u32(uint32_t v) {
    std::string s(4, '\0');
    putU32(s, 0, v);
    return s;
}

// Deterministic filler bytes, so checksums are not trivially zero.
inline std::string filler(size_t n, uint8_t seed = 1) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 12345;
    for (auto& c : s) {
        x = x * 1103515245u + 12345;
        c = char(x >> 16);
    }
    return s;
}

// One ESP image. Placed at a file offset that is a multiple of 16.
struct EspImage {
    std::vector<std::string> segments = {filler(64)};
    uint8_t magic = 0xE9;
    uint16_t chip = 9;                      // ESP32-S3
    std::optional<uint8_t> segmentCount;    // header's count; default: the real number
    bool hashAppended = true;               // header byte 23 and the SHA-256 after the checksum
    bool wrongChecksum = false;
    bool wrongHash = false;
    std::optional<uint32_t> lengthOverride;  // the last segment's length field, as stated
    bool hashByteSetButNoHash = false;       // byte 23 says 1 but the image stops at the checksum

    // The image bytes from its header to its end (checksum and optional digest included).
    std::string build() const {
        std::string b(24, '\0');
        b[0] = char(magic);
        b[1] = char(segmentCount ? *segmentCount : uint8_t(segments.size()));
        b[2] = 0x02;  // flash mode, size and frequency: ignored by the checks
        b[3] = 0x4F;
        putU32(b, 4, 0x40378000);  // entry address
        putU16(b, 12, chip);
        b[23] = char(hashAppended || hashByteSetButNoHash ? 1 : 0);
        uint8_t sum = 0xEF;
        for (size_t i = 0; i < segments.size(); ++i) {
            const std::string& data = segments[i];
            std::string head(8, '\0');
            putU32(head, 0, 0x3FC88000 + uint32_t(i) * 0x1000);
            uint32_t len = uint32_t(data.size());
            if (lengthOverride && i + 1 == segments.size()) len = *lengthOverride;
            putU32(head, 4, len);
            b += head;
            b += data;
            for (unsigned char c : data) sum ^= c;
        }
        if (lengthOverride) return b;  // a stated length past the data: the file just stops
        // Zero bytes, then the checksum as the last byte of a 16-byte row.
        size_t end = (b.size() + 16) & ~size_t(15);
        b.resize(end, '\0');
        b[end - 1] = char(wrongChecksum ? sum ^ 0x5A : sum);
        if (hashAppended) {
            auto d = util::sha256(b);
            std::string digest(reinterpret_cast<const char*>(d.data()), d.size());
            if (wrongHash) digest[7] = char(digest[7] ^ 1);
            b += digest;
        }
        return b;
    }
};

struct Partition {
    uint8_t type = 0;
    uint8_t subtype = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
    std::string label;
};

inline std::vector<Partition> displayPartitions() {
    return {
        {1, 2, 0x9000, 0x5000, "nvs"},
        {1, 0, 0xE000, 0x2000, "otadata"},
        {0, 0x10, 0x10000, 0x700000, "app0"},
        {1, 0x82, 0xF00000, 0xF0000, "spiffs"},
        {1, 3, 0xFF0000, 0x10000, "coredump"},
    };
}

// The partition table area: 0xC00 bytes.
struct PartitionTable {
    std::vector<Partition> parts = displayPartitions();
    bool md5Entry = true;      // an MD5 entry after the partitions
    bool md5First = false;     // the MD5 entry before every partition
    bool wrongMd5 = false;
    bool endMarker = true;     // 0xFF 0xFF after the MD5 entry (the rest of the area is 0xFF)
    bool fillAllEntries = false;  // no MD5 entry and no end: 96 partition entries
    std::optional<size_t> damagedEntry;  // this entry gets a magic that is none of the three

    static std::string entry(const Partition& p) {
        std::string e(32, '\0');
        e[0] = char(0xAA);
        e[1] = 0x50;
        e[2] = char(p.type);
        e[3] = char(p.subtype);
        putU32(e, 4, p.offset);
        putU32(e, 8, p.size);
        std::memcpy(e.data() + 12, p.label.data(), std::min<size_t>(p.label.size(), 16));
        return e;
    }

    std::string build() const {
        std::string t;
        auto addMd5 = [&] {
            std::string e(32, char(0xFF));
            e[0] = e[1] = char(0xEB);
            auto d = util::md5(t);
            std::memcpy(e.data() + 16, d.data(), d.size());
            if (wrongMd5) e[20] = char(e[20] ^ 1);
            t += e;
        };
        if (md5First) addMd5();
        std::vector<Partition> list = parts;
        if (fillAllEntries)
            while (list.size() < 96) list.push_back({1, 0x81, 0x800000, 0x1000, "extra"});
        for (const auto& p : list) t += entry(p);
        if (damagedEntry && *damagedEntry * 32 + 32 <= t.size()) t[*damagedEntry * 32] = 0x12;
        if (md5Entry && !md5First && !fillAllEntries) addMd5();
        t.resize(0xC00, char(0xFF));
        if (!endMarker && !fillAllEntries) {
            // Entries of zero bytes instead of the end marker: the reader meets a bad magic
            // unless it stopped at the MD5 entry.
            size_t used = (list.size() + (md5Entry || md5First ? 1 : 0)) * 32;
            std::fill(t.begin() + long(used), t.end(), '\0');
        }
        return t;
    }
};

// A complete display flash image from address 0.
struct DisplayFirmware {
    EspImage bootloader{.segments = {filler(0x3000, 2), filler(0x800, 3)}};
    PartitionTable table;
    EspImage application{.segments = {}};
    bool descriptor = true;                 // 0xABCD5432 at the start of the first segment
    std::string board = "WS7B";
    std::string version = "1.2.3";
    std::optional<std::string> markerText;  // the whole marker, instead of the one from board/version
    bool markerInApp = true;                // the marker inside the application's data
    std::optional<size_t> markerAt;         // also (or only) put the marker at this file offset
    size_t size = 0x20000;                  // filled up with 0xFF to this size (never cut)

    std::string marker() const {
        return markerText ? *markerText : "VXFWINFO|board=" + board + "|ver=" + version + "|";
    }

    EspImage app() const {
        EspImage a = application;
        if (a.segments.empty()) {
            std::string first = filler(0x400, 4);
            if (descriptor) putU32(first, 0, 0xABCD5432);
            std::string second = filler(0x200, 5);
            if (markerInApp) second.replace(0x40, marker().size(), marker());
            a.segments = {first, second};
        }
        return a;
    }

    std::string build() const {
        std::string f = bootloader.build();
        f.resize(0x8000, char(0xFF));
        f += table.build();
        f.resize(0x10000, char(0xFF));
        f += app().build();
        if (f.size() < size) f.resize(size, char(0xFF));
        if (markerAt) f.replace(*markerAt, marker().size(), marker());
        return f;
    }
};

// A controller application image for flash address 0x2000.
struct ControllerFirmware {
    uint32_t stack = 0x20008000;       // top of the controller's RAM
    uint32_t reset = 0x2000 + 0x101;   // Thumb code in the application area
    size_t size = 4096;
    std::string embedded;              // text put inside the image (a version string)
    bool displayMagic = false;         // first byte 0xE9, as display firmware has

    std::string build() const {
        std::string b = filler(size, 7);
        if (b.size() >= 8) {
            putU32(b, 0, stack);
            putU32(b, 4, reset);
        }
        if (!embedded.empty() && b.size() >= 0x100 + embedded.size()) b.replace(0x100, embedded.size(), embedded);
        if (displayMagic && !b.empty()) b[0] = char(0xE9);
        return b;
    }
};

}  // namespace fwimage
