#pragma once
// Checks of a display firmware file: a complete ESP32-S3 flash image of the display, written
// from flash address 0 (bootloader at 0, partition table at 0x8000, application at 0x10000,
// and the identification marker inside the application). Pure functions over the file's bytes.
#include <cstddef>
#include <string>
#include <string_view>

#include "firmware/fw_info.h"
#include "util/result.h"

namespace firmware {

inline constexpr size_t kBootloaderAt = 0x0;
inline constexpr size_t kPartitionsAt = 0x8000;
inline constexpr size_t kApplicationAt = 0x10000;
// The display's flash up to its picture storage partition.
inline constexpr size_t kDisplayFirmwareMax = 0xF00000;
inline constexpr size_t kDisplayFirmwareMin = 0x20000;

// One ESP image at file offset `at` (0 or 0x10000): header, segments, checksum byte and the
// optional SHA-256. On success "%d segments, checksum verified" (or "... checksum and SHA-256
// verified").
util::Result<std::string> checkEspImage(std::string_view file, size_t at);

// The partition table at 0x8000: its MD5 entry, an application at 0x10000 and the picture
// storage partition in place. On success "%d partitions, picture storage in place".
util::Result<std::string> checkPartitions(std::string_view file);

// The whole report for a display firmware file; never fails.
FwInfo validateFirmware(std::string_view file, const std::string& name);

}  // namespace firmware
