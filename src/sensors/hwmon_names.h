#pragma once
// What the kernel's hardware monitor drivers are, and what their sensors are called in the
// sensor tree: the names LibreHardwareMonitor gives the same sensors, so that the automatic
// mapping and stored tile choices read them the same way.
#include <string>
#include <string_view>

namespace sensors {

enum class hwmonClass { cpu, gpu, board, disk, ram, other };

// The class of a driver by its name ("k10temp" is cpu; every "nct67.." and "it87.." chip is
// board, whatever its exact model).
hwmonClass hwmonClassOf(std::string_view driver);

// The kinds of channel a device has, by their file prefix.
enum class channelKind { temp, fan, in, curr, power, freq, pwm };

// The sensor's caption: from the driver and the channel's label where one is known, else the
// label itself, else a numbered generic name ("Temperature #3", "Fan #2").
std::string sensorName(std::string_view driver, channelKind kind, int channel, std::string_view label);

// "Nuvoton NCT6798" for "nct6798", "ITE IT8686" for "it8686": the board chip's caption.
std::string chipCaption(std::string_view driver);

}  // namespace sensors
