#include "util/fs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <random>
#include <system_error>

#include "util/clock.h"
#include "util/fs_native.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace util {

namespace {

// System messages start lower-case inside our messages ("open x: no such file or directory").
std::string reason(int err) {
    std::string msg = std::generic_category().message(err);
    if (!msg.empty() && msg[0] >= 'A' && msg[0] <= 'Z') msg[0] = static_cast<char>(msg[0] - 'A' + 'a');
    return msg;
}

std::string sizeText(size_t n) {
    if (n >= (1u << 20) && n % (1u << 20) == 0) return std::to_string(n >> 20) + " MiB";
    if (n >= 1024 && n % 1024 == 0) return std::to_string(n >> 10) + " KiB";
    return std::to_string(n) + " bytes";
}

constexpr size_t tagDigits = 16;

// Sixteen random hexadecimal digits: no two writers, in this process or another, pick the
// same temporary name.
std::string uniqueTag() {
    static std::mutex mu;
    static std::mt19937_64 rng{[] {
        std::random_device rd;
        return (uint64_t(rd()) << 32) ^ rd();
    }()};
    uint64_t v;
    {
        std::lock_guard lock(mu);
        v = rng();
    }
    char buf[tagDigits + 1];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(v));
    return buf;
}

}  // namespace

fs::path u8path(std::string_view utf8) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string pathString(const fs::path& p) {
    std::u8string u = p.u8string();
    return std::string(reinterpret_cast<const char*>(u.data()), u.size());
}

std::string joinPath(std::string_view dir, std::string_view name) {
    if (dir.empty()) return std::string(name);
    // A plain file name in a folder (settings files, many times a second) is joined as the path
    // library would join it, without converting both to paths and back.
    const char sep = static_cast<char>(fs::path::preferred_separator);
    if (!name.empty() && name.find_first_of("/\\:") == std::string_view::npos && dir.back() != ':') {
        std::string out(dir);
        if (out.back() != '/' && out.back() != sep) out += sep;
        out += name;
        return out;
    }
    return pathString(u8path(dir) / u8path(name));
}

Status readFile(const std::string& path, std::string& into, size_t limit) {
    // One look at the file first: a missing file (polled every tick by some readers) costs this
    // one call, and a folder gets a clear word.
    std::error_code ec;
    const auto kind = fs::status(u8path(path), ec).type();
    if (kind == fs::file_type::directory) return fail("read " + path + ": is a directory");
    if (kind == fs::file_type::not_found) return fail("open " + path + ": " + reason(ENOENT));
    const auto tooLarge = [&] { return fail("read " + path + ": larger than " + sizeText(limit)); };
    // Some systems refuse to open a file for a moment while another process renames a new
    // version over it: try a few times before calling it unreadable.
    for (int attempt = 0;; ++attempt) {
        errno = 0;
        std::ifstream in(u8path(path), std::ios::binary);
        if (!in) {
            int err = errno ? errno : ENOENT;
            if (err == EACCES && attempt < 20) {
                sleepFor(Millis(10));
                continue;
            }
            return fail("open " + path + ": " + reason(err));
        }
        // The end's position tells the size: the file is read in one call into storage of that
        // size (no copying through a growing buffer). Kernel files that cannot seek to their
        // end, or say they are empty, are read piece by piece below.
        const std::streamoff size = in.seekg(0, std::ios::end).tellg();
        in.clear();
        in.seekg(0);
        const size_t expected = size > 0 ? size_t(size) : 0;
        if (expected > limit) return tooLarge();
        into.resize_and_overwrite(expected, [&](char* p, size_t) {
            in.read(p, std::streamsize(expected));
            return size_t(in.gcount());
        });
        // Whatever the file grew by since (and files whose size the system does not know).
        char chunk[16 * 1024];
        while (in && in.read(chunk, sizeof chunk).gcount() > 0) {
            into.append(chunk, size_t(in.gcount()));
            if (into.size() > limit) return tooLarge();
        }
        if (in.bad()) return fail("read " + path + ": " + reason(errno ? errno : EIO));
        return {};
    }
}

Result<std::string> readFile(const std::string& path, size_t limit) {
    std::string data;
    if (auto st = readFile(path, data, limit); !st) return fail(st.error());
    return data;
}

Status writeFileAtomic(const std::string& path, std::string_view data, FileAccess access, Durability durability) {
    if (native::isLink(path)) return fail("write " + path + ": refusing to write through a link");
    const std::string tmp = path + "." + uniqueTag() + ".tmp";
    if (auto st = native::createExclusive(tmp, data, access == FileAccess::allUsers,
                                          durability == Durability::durable);
        !st)
        return st;
    // Renames over a file take turns within the process: some systems refuse a rename while
    // another one over the same name is under way.
    static std::mutex renaming;
    std::unique_lock lock(renaming);
    if (auto st = native::replaceFile(tmp, path); !st) {
        native::removeEntry(tmp);
        return st;
    }
    return {};
}

Status overwriteFile(const std::string& path, std::string_view data, FileAccess access) {
    // Creating a file and removing the old one costs the system several times the write itself.
    if (native::overwriteSameSize(path, data)) return {};
    return writeFileAtomic(path, data, access, Durability::replaceOnly);
}

Status flushFile(const std::string& path) { return native::flushExisting(path); }

bool isWriteTemporary(std::string_view name) {
    constexpr std::string_view suffix = ".tmp";
    if (!name.ends_with(suffix)) return false;
    name.remove_suffix(suffix.size());
    // At least one character of the target's name, a dot, then the tag.
    if (name.size() < tagDigits + 2 || name[name.size() - tagDigits - 1] != '.') return false;
    const std::string_view tag = name.substr(name.size() - tagDigits);
    return std::all_of(tag.begin(), tag.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

size_t removeWriteTemporaries(const std::string& dir, std::chrono::system_clock::time_point changedBefore) {
    size_t removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(u8path(dir), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = pathString(it->path().filename());
        if (isWriteTemporary(name) && native::removeOwnFile(pathString(it->path()), changedBefore)) ++removed;
    }
    return removed;
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(u8path(path), ec);
}

fs::file_time_type modTime(const std::string& path) {
    std::error_code ec;
    auto t = fs::last_write_time(u8path(path), ec);
    return ec ? noModTime : t;
}

FileStamp fileStamp(const std::string& path) {
    const auto at = modTime(path);
    return {at, at == noModTime || fs::file_time_type::clock::now() - at > std::chrono::seconds(2)};
}

std::chrono::system_clock::time_point modTimeSys(const std::string& path) {
    std::error_code ec;
    auto t = fs::last_write_time(u8path(path), ec);
    if (ec) return {};
    return std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        std::chrono::file_clock::to_sys(t));
}

Status writeFile(const std::string& path, std::string_view data) {
    errno = 0;
    std::ofstream out(u8path(path), std::ios::binary | std::ios::trunc);
    if (!out) return fail("open " + path + ": " + reason(errno ? errno : EACCES));
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    out.close();
    if (!out) return fail("write " + path + ": " + reason(errno ? errno : EIO));
    return {};
}

namespace {

// Walks in lexical order, depth first; `last` keeps looking after a match and keeps the latest.
void walkFor(const fs::path& dir, const std::string& lowerName, bool last, std::string& found) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& e : entries) {
        if (!last && !found.empty()) return;
        std::error_code e1;
        const auto st = e.symlink_status(e1);
        if (fs::is_directory(st)) {
            walkFor(e.path(), lowerName, last, found);
        } else if (fs::is_regular_file(st) && toLower(pathString(e.path().filename())) == lowerName) {
            found = pathString(e.path());
        }
    }
}

}  // namespace

std::string findFileUnder(const std::string& dir, const std::string& name) {
    std::string found;
    walkFor(u8path(dir), toLower(name), false, found);
    return found;
}

std::string findLastFileUnder(const std::string& dir, const std::string& name) {
    std::string found;
    walkFor(u8path(dir), toLower(name), true, found);
    return found;
}

}  // namespace util
