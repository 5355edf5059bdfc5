#include "util/fs.h"

#include <cerrno>
#include <fstream>
#include <system_error>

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

Status readFile(const std::string& path, std::string& into) {
    // One look at the file first: a missing file (polled every tick by some readers) costs this
    // one call, and a folder gets a clear word.
    std::error_code ec;
    const auto kind = fs::status(u8path(path), ec).type();
    if (kind == fs::file_type::directory) return fail("read " + path + ": is a directory");
    if (kind == fs::file_type::not_found) return fail("open " + path + ": " + reason(ENOENT));
    errno = 0;
    // Opened at its end, so the position tells the size: the file is read in one call into
    // storage of that size (no copying through a growing buffer).
    std::ifstream in(u8path(path), std::ios::binary | std::ios::ate);
    if (!in) return fail("open " + path + ": " + reason(errno ? errno : ENOENT));
    const std::streamoff size = in.tellg();
    in.seekg(0);
    const size_t expected = size > 0 ? size_t(size) : 0;
    into.resize_and_overwrite(expected, [&](char* p, size_t) {
        in.read(p, std::streamsize(expected));
        return size_t(in.gcount());
    });
    // Whatever the file grew by since (and files whose size the system does not know).
    char chunk[16 * 1024];
    while (in && in.read(chunk, sizeof chunk).gcount() > 0) into.append(chunk, size_t(in.gcount()));
    if (in.bad()) return fail("read " + path + ": " + reason(errno ? errno : EIO));
    return {};
}

Result<std::string> readFile(const std::string& path) {
    std::string data;
    if (auto st = readFile(path, data); !st) return fail(st.error());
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
    if (auto st = writeFile(tmp, data); !st) return st;
    std::error_code ec;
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

}  // namespace util
