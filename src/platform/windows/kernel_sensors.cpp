#include "platform/kernel_sensors.h"

namespace platform {

// Windows keeps its sensors behind drivers that LibreHardwareMonitor reads.
bool hasKernelSensors() { return false; }

}  // namespace platform
