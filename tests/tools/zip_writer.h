#pragma once
// A small zip writer for the tests: stored or deflated entries, with the attributes a POSIX
// archiver records (mode bits, links), so archives that are sound, hostile or broken can be
// made where they are needed.
#include <zlib.h>

// Tests name only the fields they change.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zipwriter {

struct Item {
    std::string name;
    std::string data;
    bool deflate = true;
    uint32_t unixMode = 0;  // when set, the entry says it was made on a POSIX system with this mode
    std::optional<uint32_t> crcOverride;
};

inline void put16(std::string& b, uint16_t v) {
    b += char(v & 0xFF);
    b += char(v >> 8);
}
inline void put32(std::string& b, uint32_t v) {
    put16(b, uint16_t(v & 0xFFFF));
    put16(b, uint16_t(v >> 16));
}

inline std::string deflateRaw(const std::string& in) {
    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, uLong(in.size())) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

inline std::string build(const std::vector<Item>& items) {
    std::string body, central;
    for (const auto& it : items) {
        const std::string packed = it.deflate ? deflateRaw(it.data) : it.data;
        const uint32_t crc = it.crcOverride ? *it.crcOverride
                                            : uint32_t(crc32(0, reinterpret_cast<const Bytef*>(it.data.data()), uInt(it.data.size())));
        const uint16_t method = it.deflate ? 8 : 0;
        const uint32_t offset = uint32_t(body.size());
        std::string local;
        put32(local, 0x04034b50);
        put16(local, 20);
        put16(local, 0);
        put16(local, method);
        put32(local, 0);  // time and date
        put32(local, crc);
        put32(local, uint32_t(packed.size()));
        put32(local, uint32_t(it.data.size()));
        put16(local, uint16_t(it.name.size()));
        put16(local, 0);
        body += local + it.name + packed;

        put32(central, 0x02014b50);
        put16(central, uint16_t((it.unixMode ? 3 : 0) << 8 | 20));
        put16(central, 20);
        put16(central, 0);
        put16(central, method);
        put32(central, 0);
        put32(central, crc);
        put32(central, uint32_t(packed.size()));
        put32(central, uint32_t(it.data.size()));
        put16(central, uint16_t(it.name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put32(central, it.unixMode << 16);
        put32(central, offset);
        central += it.name;
    }
    std::string end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, uint16_t(items.size()));
    put16(end, uint16_t(items.size()));
    put32(end, uint32_t(central.size()));
    put32(end, uint32_t(body.size()));
    put16(end, 0);
    return body + central + end;
}

}  // namespace zipwriter
