#pragma once
// Where the sensor document comes from: LibreHardwareMonitor's web server, the kernel's
// hardware monitor files (address "hwmon:" or "hwmon:ROOT"), or a file standing in for them
// (testing). The reader loop, the state route and the fans route read through it.
#include <string>
#include <string_view>

#include "util/result.h"

namespace sensors {

struct Source {
    std::string url = "http://localhost:8085/data.json";
    std::string file;  // when set, the document is read from this file instead

    bool fromFile() const { return !file.empty(); }
    // The kernel's sensors are read from files under a root folder ("/" on a real host).
    bool fromHwmon() const { return !fromFile() && url.starts_with(hwmonScheme); }
    // LibreHardwareMonitor's web server, which the service keeps running and asks for changes.
    bool fromServer() const { return !fromFile() && !fromHwmon(); }
    // The folder under which "sys/class/hwmon" and "proc" are read: "/" unless the address
    // names another one.
    std::string hwmonRoot() const {
        std::string root = url.substr(hwmonScheme.size());
        return root.empty() ? "/" : root;
    }

    static constexpr std::string_view hwmonScheme = "hwmon:";
};

// The sensor document from `src`: one GET of its address within 3 seconds, the document made
// from the kernel's sensor files, or the file. The GET goes over a connection the process
// keeps open to LibreHardwareMonitor between calls.
util::Result<std::string> fetch(const Source& src);
// The same into `body`, whose storage is reused (the reader loop's every tick).
util::Status fetch(const Source& src, std::string& body);

}  // namespace sensors
