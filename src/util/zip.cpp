/*
 * Unpacks zip archives by trusting the central directory for the list of entries: findEnd locates
 * the closing record, list turns the directory into Entry values, and read fetches one entry's
 * bytes through its local header. unzipInto joins them in two passes, first judging every entry's
 * name, link flag and stated size, then writing. Offsets and lengths come from the archive itself,
 * so they are compared with the buffer before the bytes they point to are read.
 */
#include "util/zip.h"

#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "util/format.h"
#include "util/fs.h"

namespace util::zip {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kEndSig = 0x06054b50;
constexpr uint32_t kCentralSig = 0x02014b50;
constexpr uint32_t kLocalSig = 0x04034b50;
// Sizes of the fixed parts only; names, extra fields and comments of variable length follow them.
constexpr size_t kEndSize = 22;
constexpr size_t kCentralSize = 46;
constexpr size_t kLocalSize = 30;
constexpr unsigned kMadeByUnix = 3;

// Reads little-endian whatever the host's byte order. The uint8_t casts keep bytes of 0x80 and
// above from being sign-extended. The caller must have checked that the bytes exist, as the view's
// operator[] does not.
uint16_t u16(std::string_view b, size_t at) {
    return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}
uint32_t u32(std::string_view b, size_t at) { return uint32_t(u16(b, at)) | uint32_t(u16(b, at + 2)) << 16; }

// The end-of-central-directory record: searched backwards over the longest comment there can be.
Result<size_t> findEnd(std::string_view a) {
    if (a.size() < kEndSize) return fail("zip: not a valid zip file");
    // The comment length is a 16-bit field, so the record starts at most 22 + 65535 bytes before
    // the end.
    size_t lowest = a.size() > kEndSize + 0xFFFF ? a.size() - kEndSize - 0xFFFF : 0;
    // The decrement sits in the condition, so the unsigned index can reach 0 without the loop
    // running on: for 22 bytes, at starts as 1, is tested as 0, and the loop ends.
    for (size_t at = a.size() - kEndSize + 1; at-- > lowest;) {
        // The comment must end exactly at the end of the archive, which passes over most chance
        // signatures inside a comment.
        if (u32(a, at) == kEndSig && at + kEndSize + u16(a, at + 20) == a.size()) return at;
    }
    return fail("zip: not a valid zip file");
}

Result<std::string> inflateRaw(std::string_view in, uint64_t expected, uint64_t maxBytes) {
    // Must come before the resize, since the stated size decides how much memory is allocated.
    if (expected > maxBytes) return fail("zip: entry larger than the limit");
    std::string out;
    out.resize(size_t(expected));
    z_stream z{};
    // Negative window bits select raw deflate data, as zip entries carry no zlib header or
    // trailer.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return fail("zip: cannot start inflating");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = uInt(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    // One call is enough because the whole input and the whole output buffer are supplied at once.
    int r = inflate(&z, Z_FINISH);
    // Any byte past the stated size is left unwritten: the stream must end exactly there.
    bool ended = r == Z_STREAM_END && z.total_out == expected;
    if (r == Z_BUF_ERROR && z.avail_out == 0) {
        char extra;
        z.next_out = reinterpret_cast<Bytef*>(&extra);
        z.avail_out = 1;
        r = inflate(&z, Z_FINISH);
        ended = false;
    }
    inflateEnd(&z);
    if (!ended) return fail("zip: not a valid zip file");
    return out;
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// `p` is `root` or lies below it (both canonical).
bool inside(const fs::path& p, const fs::path& root) {
    // Compares whole path components, not characters, so "/a/bc" does not count as inside "/a/b".
    auto r = root.begin(), q = p.begin();
    for (; r != root.end(); ++r, ++q)
        if (q == p.end() || *q != *r) return false;
    return true;
}

}  // namespace

bool safeName(std::string_view name) {
    if (name.empty()) return false;
    if (isSeparator(name[0])) return false;
    if (name.find(':') != std::string_view::npos) return false;  // drive letters, streams
    if (name.find('\0') != std::string_view::npos) return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !isSeparator(name[end])) ++end;
        std::string_view part = name.substr(start, end - start);
        // Only a whole component counts: "a..b" passes, while "x/../y" is refused even though it
        // would stay in the folder.
        if (part == "..") return false;
        start = end + 1;
    }
    return true;
}

Result<std::vector<Entry>> list(std::string_view a, const Limits& limits) {
    auto end = findEnd(a);
    if (!end) return fail(end.error());
    const uint16_t count = u16(a, *end + 10);
    const uint32_t dirSize = u32(a, *end + 12), dirAt = u32(a, *end + 16);
    // All-ones values are zip64 markers saying that the real number is stored elsewhere.
    if (count == 0xFFFF || dirAt == 0xFFFFFFFF) return fail("zip: archives of the zip64 format are not read");
    // Added in 64 bits, as the sum of two 32-bit values could wrap and pass the test. The
    // directory must end at or before the end record.
    if (uint64_t(dirAt) + dirSize > *end) return fail("zip: not a valid zip file");
    if (count > limits.maxEntries) return fail(util::sprintf("zip: more than %zu entries", limits.maxEntries));
    std::vector<Entry> out;
    size_t at = dirAt;
    for (unsigned i = 0; i < count; ++i) {
        // The size test comes first, so the signature and the fixed fields below are read only
        // when the whole fixed part is there.
        if (at + kCentralSize > *end || u32(a, at) != kCentralSig) return fail("zip: not a valid zip file");
        Entry e;
        // The high byte names the system the entry was made on, which decides how the external
        // attributes are to be read.
        const unsigned madeBy = u16(a, at + 4) >> 8;
        e.method = u16(a, at + 10);
        e.crc = u32(a, at + 16);
        e.packedSize = u32(a, at + 20);
        e.size = u32(a, at + 24);
        const size_t nameLen = u16(a, at + 28), extraLen = u16(a, at + 30), commentLen = u16(a, at + 32);
        const uint32_t external = u32(a, at + 38);
        e.localOffset = u32(a, at + 42);
        if (at + kCentralSize + nameLen + extraLen + commentLen > *end) return fail("zip: not a valid zip file");
        e.name = std::string(a.substr(at + kCentralSize, nameLen));
        if (e.packedSize == 0xFFFFFFFF || e.size == 0xFFFFFFFF || e.localOffset == 0xFFFFFFFF)
            return fail("zip: archives of the zip64 format are not read");
        e.folder = !e.name.empty() && isSeparator(e.name.back());
        if (madeBy == kMadeByUnix) {
            // Unix archivers keep the file mode in the upper 16 bits: 0x81ED0000 gives 0100755, a
            // regular file with execute bits. The type bits 0120000 mark a symbolic link.
            const uint32_t mode = external >> 16;
            e.link = (mode & 0170000) == 0120000;
            e.executable = (mode & 0111) != 0;
        }
        out.push_back(std::move(e));
        at += kCentralSize + nameLen + extraLen + commentLen;
    }
    return out;
}

Result<std::string> read(std::string_view a, const Entry& e, uint64_t maxBytes) {
    const uint64_t at = e.localOffset;
    if (at + kLocalSize > a.size() || u32(a, size_t(at)) != kLocalSig) return fail("zip: not a valid zip file");
    // The name and extra lengths are taken from the local header, because its extra field may
    // differ in length from the one in the central directory.
    const uint64_t dataAt = at + kLocalSize + u16(a, size_t(at) + 26) + u16(a, size_t(at) + 28);
    if (dataAt + e.packedSize > a.size()) return fail("zip: not a valid zip file");
    std::string_view packed = a.substr(size_t(dataAt), size_t(e.packedSize));
    std::string out;
    if (e.method == 0) {
        // Stored data is not compressed, so differing sizes mean a damaged entry.
        if (e.packedSize != e.size) return fail("zip: not a valid zip file");
        if (e.size > maxBytes) return fail("zip: entry larger than the limit");
        out = std::string(packed);
    } else if (e.method == 8) {
        auto inflated = inflateRaw(packed, e.size, maxBytes);
        if (!inflated) return fail(inflated.error());
        out = std::move(*inflated);
    } else {
        return fail(util::sprintf("zip: unsupported compression method %u", unsigned(e.method)));
    }
    // The expected checksum is the central directory's, and it is compared for stored and inflated
    // entries alike.
    if (crc32(0, reinterpret_cast<const Bytef*>(out.data()), uInt(out.size())) != e.crc)
        return fail("zip: checksum error");
    return out;
}

Status unzipInto(std::string_view archive, const std::string& dir, const Limits& limits) {
    auto entries = list(archive, limits);
    if (!entries) return fail(entries.error());
    uint64_t total = 0;
    // Runs over all entries before the disk is touched, so one bad name refuses the whole archive.
    // The total cannot overflow: there are fewer than 65536 entries, each below 4 GiB.
    for (const auto& e : *entries) {
        if (!safeName(e.name) || e.link) return fail("unsafe path in zip: " + e.name);
        total += e.size;
        if (total > limits.maxBytes) return fail(util::sprintf("zip: unpacks to more than %llu bytes",
                                                               (unsigned long long)limits.maxBytes));
    }
    std::error_code ec;
    fs::create_directories(u8path(dir), ec);
    if (ec) return fail("mkdir " + dir + ": " + ec.message());
    // canonical needs an existing path, hence the creation first. It resolves links in dir itself,
    // so that inside() later compares real locations.
    const fs::path root = fs::canonical(u8path(dir), ec);
    if (ec) return fail("mkdir " + dir + ": " + ec.message());
    for (const auto& e : *entries) {
        std::string rel = e.name;
        // Makes both separators split the path on every platform, matching how safeName judged the
        // name.
        for (char& c : rel)
            if (c == '\\') c = '/';
        const fs::path target = (root / u8path(rel)).lexically_normal();
        if (e.folder) {
            fs::create_directories(target, ec);
            if (ec) return fail("mkdir " + pathString(target) + ": " + ec.message());
            continue;
        }
        // Unpacked and checked before its file is opened, so a corrupt entry writes no file of its
        // own; entries written earlier stay on disk.
        auto data = read(archive, e, limits.maxBytes);
        if (!data) return fail(data.error() + " (" + e.name + ")");
        fs::create_directories(target.parent_path(), ec);
        // A folder link already in place must not carry the file elsewhere.
        const fs::path parent = fs::canonical(target.parent_path(), ec);
        if (ec || !inside(parent, root)) return fail("unsafe path in zip: " + e.name);
        // A link planted where the file goes is replaced, never written through.
        if (fs::is_symlink(fs::symlink_status(target, ec))) fs::remove(target, ec);
        if (auto st = writeFile(pathString(target), *data); !st) return st;
        // The bits are added to those the file already has.
        if (e.executable)
            fs::permissions(target, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                            fs::perm_options::add, ec);
    }
    return {};
}

Status unzipFileInto(const std::string& zipPath, const std::string& dir, const Limits& limits) {
    // An archive is read whole; one larger than what it may unpack to is no archive of ours.
    auto archive = readFile(zipPath, size_t(std::min<uint64_t>(limits.maxBytes, 1ull << 30)));
    if (!archive) return fail("not a valid zip: " + archive.error());
    // Lists the archive once just for the error text: structural failures get the "not a valid
    // zip" prefix, while those from unzipInto, such as an unsafe path, are returned unchanged.
    if (auto entries = list(*archive, limits); !entries) return fail("not a valid zip: " + entries.error());
    return unzipInto(*archive, dir, limits);
}

}  // namespace util::zip
