#pragma once
// The kernel's hardware sensors as a sensor document: the same tree of computer, hardware
// items, groups and sensors that LibreHardwareMonitor serves, so that everything downstream
// (readTree, the automatic mapping, tiles, history, fan curves) reads it unchanged.
#include <chrono>
#include <string>

#include "util/result.h"

namespace sensors {

// Builds the document from ROOT/sys/class/hwmon, ROOT/proc/stat, ROOT/proc/meminfo and the
// graphics cards' own files; with the root "/" also NVIDIA cards through their driver's
// library. Sensor ids name the device, not its hwmonN number, so they stay the same across
// boots: "/hwmon/<driver>/<device path>/<kind>/<channel>". Fails only when the root holds
// neither hardware monitor devices nor processor statistics, or when the files do not answer
// within `limit` (a driver stuck on a read); while such a read is still stuck, every reading
// fails at once.
util::Result<std::string> hwmonDocument(const std::string& root,
                                        std::chrono::milliseconds limit = std::chrono::seconds(3));

// The prefix of every sensor id of a kernel hardware monitor device.
inline constexpr std::string_view hwmonIdPrefix = "/hwmon/";

}  // namespace sensors
