// Fuzz target for firmware files: the display and controller checks must give a report for any
// bytes, never a read past the end of the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "firmware/ctrl_image.h"
#include "firmware/esp_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    (void)firmware::validateCtrlImage(bytes, std::string(bytes.substr(0, 40)));
    (void)firmware::checkEspImage(bytes, 0);
    (void)firmware::checkPartitions(bytes);
    // The display checks look past 0x10000: put the input there too.
    std::string shifted(0x10000, char(0xFF));
    shifted.append(bytes);
    (void)firmware::validateFirmware(shifted, "f.bin");
    (void)firmware::validateFirmware(bytes, "f.bin");
    return 0;
}
