/*
 * Lists serial ports through a replaceable lister, keeps the USB ports of one vendor and gives
 * each an id. scanDisplays calls whatever portLister currently holds, then names each match with
 * displayId.
 */
#include "display/discovery.h"

#include <algorithm>

#include "util/text.h"

namespace display {

namespace {
// The USB vendor id of the display's ESP32-S3.
constexpr std::string_view kDisplayVendor = "303A";
}  // namespace

PortLister& portLister() {
    static PortLister lister = platform::listSerialPorts;
    return lister;
}

void useSystemPorts() { portLister() = platform::listSerialPorts; }

std::string displayId(const platform::SerialPortInfo& port) {
    std::string sn = util::trim(port.serial);
    // A blank serial number falls through to the port name, so such a display gets another id when
    // its port changes.
    if (!sn.empty()) return "SN-" + sn;
    return "PORT-" + port.name;
}

portInfo portGiven(const std::string& name) { return portInfo{name, "PORT-" + name}; }

util::Result<std::vector<portInfo>> scanDisplays() {
    auto ports = portLister()();
    if (!ports) return util::fail(ports.error());
    std::vector<portInfo> out;
    for (const auto& p : *ports) {
        // Upper-casing lets a vendor id reported as "303a" match.
        if (!p.usb || util::toUpper(p.vid) != kDisplayVendor) continue;
        out.push_back(portInfo{p.name, displayId(p)});
    }
    std::stable_sort(out.begin(), out.end(),
              [](const portInfo& a, const portInfo& b) { return a.Name < b.Name; });
    return out;
}

}  // namespace display
