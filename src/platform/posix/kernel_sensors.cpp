/*
 * Tells whether the kernel's hwmon folder exists; a failed lookup counts as no.
 */
#include "platform/kernel_sensors.h"

#include <filesystem>

namespace platform {

bool hasKernelSensors() {
    std::error_code ec;
    return std::filesystem::is_directory("/sys/class/hwmon", ec);
}

}  // namespace platform
