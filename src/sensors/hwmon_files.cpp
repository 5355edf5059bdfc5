/*
 * Reads small kernel attribute files below a root folder and identifies the hardware monitor
 * devices there. hwmonDevices reads each device's name through readSysText and resolves its link
 * through devicePathOf; together they form the key that hwmonDeviceByKey searches for in a fresh
 * listing. Files and folders that cannot be read give empty results instead of errors.
 */
#include "sensors/hwmon_files.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>

#include "util/fs.h"
#include "util/text.h"

namespace sensors {

namespace fs = std::filesystem;

namespace {

// Kernel attribute files hold one short line; anything longer is not one of them.
constexpr size_t sysFileLimit = 4096;

// "../../devices/pci0000:00/0000:00:18.3/hwmon/hwmon2" gives "pci0000:00/0000:00:18.3".
std::string devicePathOf(const fs::path& link) {
    std::error_code ec;
    fs::path target = fs::read_symlink(link, ec);
    // Not a link: the empty path makes hwmonDevices use the folder name in the key.
    if (ec) return {};
    std::vector<std::string> parts;
    for (const auto& p : target) {
        std::string s = util::pathString(p);
        if (s == "devices") parts.clear();
        else if (!s.empty() && s != "." && s != ".." && s != "/") parts.push_back(s);
    }
    // The hwmon class folder below the device: ".../hwmon/hwmonN".
    if (!parts.empty() && util::startsWith(parts.back(), "hwmon")) parts.pop_back();
    // The numbered folder has to go first, since "hwmon" is the last part only after that.
    if (!parts.empty() && parts.back() == "hwmon") parts.pop_back();
    return util::join(parts, "/");
}

}  // namespace

// An empty root counts as "/". The path must be relative, because joining an absolute one would
// discard the root.
std::string underRoot(const std::string& root, const std::string& path) {
    return util::pathString(util::u8path(root.empty() ? "/" : root) / util::u8path(path));
}

std::optional<std::string> readSysText(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::string buf(sysFileLimit, '\0');
    size_t n = std::fread(buf.data(), 1, buf.size(), f);
    // A short read can mean end of file or an error, and only ferror tells them apart; it must be
    // asked before the file is closed.
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) return std::nullopt;
    buf.resize(n);
    if (size_t lf = buf.find('\n'); lf != std::string::npos) buf.resize(lf);
    return util::trim(buf);
}

std::optional<long long> readSysNumber(const std::string& path) {
    auto text = readSysText(path);
    if (!text || text->empty()) return std::nullopt;
    long long v = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
    // The whole text must be a number that fits: "45000" is accepted, "45000 x" is not.
    if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return v;
}

std::vector<std::string> fileNames(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    // Passing the error code to increment as well ends the loop on a failure without throwing, and
    // the names found so far are kept.
    for (fs::directory_iterator it(util::u8path(dir), ec), end; !ec && it != end; it.increment(ec))
        out.push_back(util::pathString(it->path().filename()));
    return out;
}

std::vector<int> channels(const std::vector<std::string>& names, const std::string& prefix,
                          const std::string& suffix) {
    std::vector<int> out;
    for (const auto& name : names) {
        // At least one character must remain between prefix and suffix, which also keeps the
        // length computed below from wrapping: "temp12_input" leaves "12", "temp_input" is
        // skipped.
        if (name.size() <= prefix.size() + suffix.size() || !util::startsWith(name, prefix) ||
            !util::endsWith(name, suffix))
            continue;
        std::string_view digits(name);
        digits = digits.substr(prefix.size(), digits.size() - prefix.size() - suffix.size());
        int n = 0;
        auto [p, err] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (err != std::errc() || p != digits.data() + digits.size()) continue;
        out.push_back(n);
    }
    std::sort(out.begin(), out.end());
    // "temp1_input" and "temp01_input" would both give 1. Callers such as readChannels rely on the
    // ascending order for their binary search.
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

std::vector<hwmonDevice> hwmonDevices(const std::string& root) {
    std::vector<hwmonDevice> out;
    std::error_code ec;
    fs::path classDir = util::u8path(underRoot(root, "sys/class/hwmon"));
    for (fs::directory_iterator it(classDir, ec), end; !ec && it != end; it.increment(ec)) {
        hwmonDevice d;
        d.dir = util::pathString(it->path());
        auto name = readSysText(util::joinPath(d.dir, "name"));
        if (!name || name->empty()) continue;
        d.name = *name;
        d.devPath = devicePathOf(it->path());
        d.key = d.name + "/" + (d.devPath.empty() ? util::pathString(it->path().filename()) : d.devPath);
        out.push_back(std::move(d));
    }
    // Directory order is unspecified; sorting by key keeps the " #2" captions that numberTwins
    // hands out on the same devices.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    return out;
}

std::optional<hwmonDevice> hwmonDeviceByKey(const std::string& root, const std::string& key) {
    for (auto& d : hwmonDevices(root))
        if (d.key == key) return std::move(d);
    return std::nullopt;
}

}  // namespace sensors
