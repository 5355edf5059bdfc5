#include "util/fs.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <system_error>
#include <vector>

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

std::string reason(const std::error_code& ec) { return reason(ec.value()); }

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
    return pathString(u8path(dir) / u8path(name));
}

Result<std::string> readFile(const std::string& path) { return readFile(path, SIZE_MAX); }

Result<std::string> readFile(const std::string& path, size_t limit) {
    std::error_code ec;
    if (fs::is_directory(u8path(path), ec)) return fail("read " + path + ": is a directory");
    errno = 0;
    std::ifstream in(u8path(path), std::ios::binary);
    if (!in) return fail("open " + path + ": " + reason(errno ? errno : ENOENT));
    std::string data;
    char buf[64 * 1024];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        // Stops at the first byte past the limit: a huge file is never read whole.
        if (size_t(in.gcount()) > limit - data.size())
            return fail("read " + path + ": larger than " + std::to_string(limit) + " bytes");
        data.append(buf, size_t(in.gcount()));
    }
    if (in.bad()) return fail("read " + path + ": " + reason(errno ? errno : EIO));
    return data;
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

Status writeFileAtomic(const std::string& path, std::string_view data) {
    const std::string tmp = path + ".tmp";
    std::error_code ec;
    // A link left under the temporary name would send the write elsewhere: it is removed,
    // never written through.
    if (fs::is_symlink(fs::symlink_status(u8path(tmp), ec))) fs::remove(u8path(tmp), ec);
    if (auto st = writeFile(tmp, data); !st) return st;
    fs::rename(u8path(tmp), u8path(path), ec);
    if (ec) return fail("rename " + tmp + " " + path + ": " + reason(ec));
    return {};
}

bool fileExists(const std::string& path) {
    std::error_code ec;
    return fs::exists(u8path(path), ec);
}

fs::file_time_type modTime(const std::string& path) {
    std::error_code ec;
    auto t = fs::last_write_time(u8path(path), ec);
    return ec ? fs::file_time_type::min() : t;
}

std::chrono::system_clock::time_point modTimeSys(const std::string& path) {
    std::error_code ec;
    auto t = fs::last_write_time(u8path(path), ec);
    if (ec) return {};
    return std::chrono::time_point_cast<std::chrono::system_clock::duration>(
        std::chrono::file_clock::to_sys(t));
}

namespace {

void walkFor(const fs::path& dir, const std::string& lowerName, std::string& found) {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& e : entries) {
        if (!found.empty()) return;
        std::error_code e1;
        const auto st = e.symlink_status(e1);
        if (fs::is_directory(st)) {
            walkFor(e.path(), lowerName, found);
        } else if (fs::is_regular_file(st) && toLower(pathString(e.path().filename())) == lowerName) {
            found = pathString(e.path());
        }
    }
}

}  // namespace

std::string findFileUnder(const std::string& dir, const std::string& name) {
    std::string found;
    walkFor(u8path(dir), toLower(name), found);
    return found;
}

}  // namespace util
