/*
 * Starts controller flashing or reports its state, and lists the connected controllers.
 */
#include "panel/routes_ctrl.h"

#include "firmware/ctrl_ports.h"
#include "firmware/flash_ctrl.h"
#include "firmware/flash_state.h"

namespace panel {

Reply ctrlFlashRoute(const Request& req) {
    // Only a POST reaches startCtrlFlash; when it starts, the reply is the same snapshot a read
    // gets.
    if (req.method == "POST" && !firmware::startCtrlFlash()) return textError(409, "already running");
    return writeJSON(firmware::flashStateJSON(firmware::ctrlFlashSnapshot()));
}

Reply ctrlPortsRoute(const Request&) {
    util::table out;
    util::ojson list = util::ojson::array();
    auto ports = firmware::listControllers()();
    if (ports) {
        for (const auto& p : *ports) list.push_back(firmware::ctrlPortJSON(p));
    } else {
        out["error"] = ports.error();
    }
    // Set on both paths, so a failed listing still carries an empty "ports" array beside "error".
    out["ports"] = std::move(list);
    return writeJSON(util::tableJSON(out));
}

}  // namespace panel
