#pragma once
// Checks of a controller firmware file: a raw SAMD21 application image meant for flash address
// 0x2000, behind the controller's 8 KiB bootloader. A pure function over the file's bytes.
#include <cstddef>
#include <string>
#include <string_view>

#include "firmware/fw_info.h"

namespace firmware {

inline constexpr size_t kCtrlFirmwareMin = 1024;
// The controller's application area: 240 KiB behind the bootloader.
inline constexpr size_t kCtrlFirmwareMax = 0x3C000;
// Where the application starts in the controller's flash.
inline constexpr unsigned kCtrlAppOffset = 0x2000;

// The whole report for a controller firmware file; the version comes from the file name.
// Never fails.
FwInfo validateCtrlImage(std::string_view file, const std::string& name);

}  // namespace firmware
