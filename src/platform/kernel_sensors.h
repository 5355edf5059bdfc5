#pragma once
// Whether this host's kernel publishes its hardware sensors as files (/sys/class/hwmon), so
// that the program can read them itself when no hardware monitor web server answers.
namespace platform {

bool hasKernelSensors();

}  // namespace platform
