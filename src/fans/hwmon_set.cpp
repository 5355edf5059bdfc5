#include "fans/hwmon_set.h"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <map>

#include "fans/lhm_set.h"
#include "sensors/hwmon.h"
#include "sensors/hwmon_files.h"
#include "util/fs.h"
#include "util/text.h"

namespace fans {

namespace {

// What a header held before this process first set it.
struct foundMode {
    long long enable = 2;
    long long duty = -1;  // -1 when the duty could not be read
};

// Only touched through the control loop's requests, which run one at a time under its lock.
std::map<std::string, foundMode> found;

struct headerFiles {
    std::string duty, enable;
};

// "/hwmon/<driver>/<device path>/control/<N>" names pwmN of the device with that key.
util::Result<headerFiles> filesOf(const std::string& root, const std::string& id) {
    std::string_view rest(id);
    if (!util::startsWith(rest, sensors::hwmonIdPrefix)) return util::fail("not a fan header of this host: " + id);
    rest.remove_prefix(sensors::hwmonIdPrefix.size());
    size_t at = rest.rfind("/control/");
    int n = -1;
    if (at != std::string_view::npos) {
        std::string_view digits = rest.substr(at + 9);
        auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (ec != std::errc() || p != digits.data() + digits.size() || digits.empty()) n = -1;
    }
    if (n < 0) return util::fail("not a fan header of this host: " + id);
    auto dev = sensors::hwmonDeviceByKey(root, std::string(rest.substr(0, at)));
    if (!dev) return util::fail("the fan header is not there any more: " + id);
    std::string base = util::joinPath(dev->dir, "pwm" + std::to_string(n));
    return headerFiles{base, base + "_enable"};
}

// Writes one value the way the kernel takes it: the whole file, no link at its place.
util::Status writeValue(const std::string& path, long long v) {
    std::error_code ec;
    auto st = std::filesystem::symlink_status(util::u8path(path), ec);
    if (ec || !std::filesystem::is_regular_file(st)) return util::fail("cannot write " + path + ": not a sensor file");
    if (auto r = util::writeFile(path, std::to_string(v) + "\n"); !r) return util::fail("cannot write: " + r.error());
    return {};
}

long long dutyOf(const std::string& value) {
    double pct = 0;
    auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), pct);
    if (ec != std::errc()) pct = 100;  // an unreadable duty errs on the side of cooling
    pct = std::clamp(pct, 0.0, 100.0);
    return std::lround(pct * 255.0 / 100.0);
}

util::Status handBack(const std::string& id, const headerFiles& f) {
    auto it = found.find(id);
    if (it == found.end()) return {};  // never taken: nothing to give back
    // A header that was already under manual control gets its own duty back as well.
    if (it->second.enable == 1 && it->second.duty >= 0)
        if (auto r = writeValue(f.duty, it->second.duty); !r) return r;
    if (auto r = writeValue(f.enable, it->second.enable); !r) return r;
    found.erase(it);
    return {};
}

}  // namespace

util::Status hwmonSetControl(const std::string& root, const std::string& id, const std::string& value) {
    auto files = filesOf(root, id);
    if (!files) return util::fail(files.error());
    if (value.empty()) return handBack(id, *files);
    if (!found.contains(id)) {
        auto enable = sensors::readSysNumber(files->enable);
        if (!enable) return util::fail("cannot read " + files->enable);
        found[id] = {*enable, sensors::readSysNumber(files->duty).value_or(-1)};
    }
    if (auto r = writeValue(files->enable, 1); !r) return r;
    return writeValue(files->duty, dutyOf(value));
}

void useControlOf(const sensors::Source& src) {
    if (!src.fromHwmon()) {
        setLHMBase(src.url);
        return;
    }
    lhmSet() = [root = src.hwmonRoot()](const std::string& id, const std::string& value) {
        return hwmonSetControl(root, id, value);
    };
}

void forgetHwmonModes() { found.clear(); }

}  // namespace fans
