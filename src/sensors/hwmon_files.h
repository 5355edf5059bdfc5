#pragma once
// The kernel's hardware monitor devices as plain files under a root folder: on a real host the
// root is "/" and the devices are /sys/class/hwmon/hwmonN; tests give a folder holding the same
// layout. Each device is known by its driver's name and the device it belongs to, which stay
// the same across boots, while the hwmonN number does not.
#include <optional>
#include <string>
#include <vector>

namespace sensors {

struct hwmonDevice {
    std::string dir;      // the device's folder (ROOT/sys/class/hwmon/hwmonN)
    std::string name;     // the driver's name: "k10temp", "amdgpu", "nct6798", "nvme"
    std::string devPath;  // the device under /sys/devices: "pci0000:00/0000:00:18.3"
    // Stable identity: driver name and device path ("k10temp/pci0000:00/0000:00:18.3"). A
    // device without a link to /sys/devices falls back to its hwmonN folder name.
    std::string key;
};

// ROOT joined with a path written from the root ("sys/class/hwmon").
std::string underRoot(const std::string& root, const std::string& path);

// Every device under ROOT/sys/class/hwmon that has a name, sorted by key. Empty when the
// folder is missing or unreadable.
std::vector<hwmonDevice> hwmonDevices(const std::string& root);

// The device whose key is `key`, if it is there now.
std::optional<hwmonDevice> hwmonDeviceByKey(const std::string& root, const std::string& key);

// The first line of a small kernel file, trimmed; nothing when it cannot be read (a sensor
// that is not ready answers an error on read).
std::optional<std::string> readSysText(const std::string& path);
// The file's content as a whole number.
std::optional<long long> readSysNumber(const std::string& path);

// The names of the files in `dir`; empty when it cannot be listed.
std::vector<std::string> fileNames(const std::string& dir);

// The channel numbers N of the names prefix + N + suffix ("temp", "_input"), in ascending order.
std::vector<int> channels(const std::vector<std::string>& names, const std::string& prefix,
                          const std::string& suffix);

}  // namespace sensors
