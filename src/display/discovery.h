#pragma once
// Finding the displays among the serial ports and naming each one.
#include <functional>
#include <string>
#include <vector>

#include "platform/serial.h"
#include "util/result.h"

namespace display {

// One candidate display port.
struct portInfo {
    std::string Name;  // port name, for example COM5
    std::string ID;    // display id
};

// Where the serial port list comes from: the system's list unless a test puts its own here.
using PortLister = std::function<util::Result<std::vector<platform::SerialPortInfo>>()>;
PortLister& portLister();
// Puts the system's list back.
void useSystemPorts();

// "SN-" + the USB serial number (trimmed) when the port reports one, else "PORT-" + the name.
std::string displayId(const platform::SerialPortInfo& port);
// The id of a port named on the command line: always "PORT-" + its name.
portInfo portGiven(const std::string& name);

// The connected displays: USB ports of the display's vendor (303A), sorted by port name in
// ascending byte order. An enumeration failure is returned as the error.
util::Result<std::vector<portInfo>> scanDisplays();

}  // namespace display
