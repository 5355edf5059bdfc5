#pragma once
// Finding the Thermavix Controller among the serial ports, talking to its running application
// and waiting for it to change between its application and its bootloader. The port list, the
// port itself and the waits go through replaceable slots.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/serial.h"
#include "util/clock.h"
#include "util/json.h"
#include "util/result.h"

namespace firmware {

// One controller port.
struct ctrlPort {
    std::string Name;  // port name, such as COM9
    bool Boot = false; // the controller is in its bootloader
    std::string SN;    // USB serial number as reported
};

// "port", "boot", "sn" (left out when empty).
util::ojson ctrlPortJSON(const ctrlPort& p);

// USB 2886:002F is the controller's bootloader, 2886:802F its running application.
util::Result<std::vector<ctrlPort>> scanControllers();

using ctrlConn = platform::SerialPort;
using ControllerLister = std::function<util::Result<std::vector<ctrlPort>>()>;
using CtrlPortOpener = std::function<util::Result<std::unique_ptr<ctrlConn>>(const std::string& name, int baud)>;
using CtrlSleeper = std::function<void(util::Millis)>;

ControllerLister& listControllers();
CtrlPortOpener& openCtrlPort();
CtrlSleeper& ctrlSleep();
// Puts the system's port list, the real ports and the program's clock back into the slots.
void useRealControllers();

// The first listed port in the wanted mode; repeats every 250 ms until `timeout` has passed.
struct foundCtrl {
    bool found = false;
    ctrlPort port;
};
foundCtrl waitCtrl(bool boot, util::Millis timeout);

// Asks the running application for its version ("#VQ"); empty texts when it does not answer
// within 3 seconds.
struct ctrlAnswer {
    std::string version;
    std::string line;  // the whole "#VR" line, trimmed
};
ctrlAnswer ctrlVersion(const std::string& port);

}  // namespace firmware
