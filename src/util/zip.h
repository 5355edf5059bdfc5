#pragma once
// Reading zip archives held in memory (stored and deflated entries) and unpacking them into a
// folder. Archives come from downloads, so every name is checked before anything is written:
// entries that would leave the folder, absolute names, drive letters and links are refused,
// and unpacking stops at 1 GiB or 10,000 entries.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace util::zip {

struct Entry {
    std::string name;          // as stored, '/' separated
    bool folder = false;       // the name ends in '/'
    bool link = false;         // a symbolic link recorded by a POSIX archiver
    bool executable = false;   // a POSIX archiver recorded an execute bit
    uint16_t method = 0;       // 0 stored, 8 deflated
    uint32_t crc = 0;
    uint64_t packedSize = 0;
    uint64_t size = 0;
    uint64_t localOffset = 0;  // where its local header starts
};

struct Limits {
    uint64_t maxBytes = 1ull << 30;  // unpacked bytes over all entries
    size_t maxEntries = 10000;
};

// The entries of the archive's central directory, in archive order.
Result<std::vector<Entry>> list(std::string_view archive, const Limits& limits = {});

// One entry's content, inflated and checked against its CRC-32; at most `maxBytes` bytes.
Result<std::string> read(std::string_view archive, const Entry& entry, uint64_t maxBytes = 1ull << 30);

// Whether a stored name may be unpacked: relative, without drive letters, without ".." that
// leaves the folder. Checked on both separators, as every target may read either.
bool safeName(std::string_view name);

// Unpacks every entry below `dir` (created when missing). Fails before writing anything when
// an entry is unsafe ("unsafe path in zip: <name>") or the limits would be passed.
Status unzipInto(std::string_view archive, const std::string& dir, const Limits& limits = {});

// As unzipInto, for an archive in a file; an archive that cannot be read or is no zip fails
// with "not a valid zip: <cause>".
Status unzipFileInto(const std::string& zipPath, const std::string& dir, const Limits& limits = {});

}  // namespace util::zip
