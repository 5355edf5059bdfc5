#include "panel/picker.h"

#include "platform/console.h"

namespace panel {

int runPicker(const std::string& address, bool noWindow, bool trayMode, const app::options& opts) {
    platform::writeStderr(std::string("control panel (") + (trayMode ? "tray" : "window") +
                          " mode, address " + address +
                          "): not available in this build yet\n");
    return 1;
}

}  // namespace panel
