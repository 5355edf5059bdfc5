// Fuzz target for firmware files: the display and controller checks must give a report for any
// bytes, never a read past the end of the file.
//
// The input is taken twice: as a whole file, and as a small description of a display's flash
// image (two 16-bit little-endian lengths, the bootloader, the partition table, then the
// application), which is laid out at 0, 0x8000 and 0x10000 of a 0xFF-filled file. The second
// way lets small inputs reach the partition and application checks behind the size rules.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "firmware/ctrl_image.h"
#include "firmware/esp_image.h"

namespace {

std::string displayImage(std::string_view in) {
    if (in.size() < 4) return {};
    const size_t bootLen = uint8_t(in[0]) | size_t(uint8_t(in[1])) << 8;
    const size_t partLen = uint8_t(in[2]) | size_t(uint8_t(in[3])) << 8;
    in.remove_prefix(4);
    const std::string_view boot = in.substr(0, std::min(bootLen, firmware::kPartitionsAt));
    in.remove_prefix(std::min(bootLen, in.size()));
    const std::string_view parts =
        in.substr(0, std::min(partLen, firmware::kApplicationAt - firmware::kPartitionsAt));
    in.remove_prefix(std::min(partLen, in.size()));
    std::string image(std::max(firmware::kDisplayFirmwareMin, firmware::kApplicationAt + in.size()), char(0xFF));
    image.replace(firmware::kBootloaderAt, boot.size(), boot);
    image.replace(firmware::kPartitionsAt, parts.size(), parts);
    image.replace(firmware::kApplicationAt, in.size(), in);
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)firmware::validateCtrlImage(bytes, std::string(bytes.substr(0, 40)));
    (void)firmware::checkEspImage(bytes, 0);
    (void)firmware::checkPartitions(bytes);
    (void)firmware::validateFirmware(bytes, "f.bin");

    const std::string image = displayImage(bytes);
    if (image.empty()) return 0;
    (void)firmware::checkEspImage(image, firmware::kBootloaderAt);
    (void)firmware::checkEspImage(image, firmware::kApplicationAt);
    (void)firmware::checkPartitions(image);
    (void)firmware::validateFirmware(image, "f.bin");
    return 0;
}
