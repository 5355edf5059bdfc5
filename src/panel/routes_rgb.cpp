/*
 * Builds the lighting tab's state and carries out its changes. The state reply combines a live
 * query of the OpenRGB server with the stored display status, sync configuration and install
 * state, so a server failure only affects the device part. Manual changes are applied as a one-off
 * profile and are refused while sync is on; sync changes are only saved here.
 */
#include "panel/routes_rgb.h"

#include <map>

#include "display/status.h"
#include "panel/routes_openrgb.h"
#include "rgb/openrgb_client.h"
#include "rgb/openrgb_install.h"
#include "rgb/profiles.h"
#include "rgb/sync.h"
#include "util/json_read.h"

namespace panel {

using namespace rgb;

namespace {

using util::table;
using util::tableJSON;

util::ojson modeInfo(const orgbMode& m, const orgbDevice& d) {
    util::ojson o = util::ojson::object();
    o["name"] = m.Name;
    o["speedMin"] = m.SpeedMin;
    o["speedMax"] = m.SpeedMax;
    o["brightMin"] = m.BrightMin;
    o["brightMax"] = m.BrightMax;
    o["colorsMin"] = m.ColorsMin;
    o["colorsMax"] = m.ColorsMax;
    // A device that reports no LEDs cannot be coloured LED by LED, even if the mode supports it.
    o["perLed"] = m.perLED() && d.NumLEDs > 0;
    return o;
}

util::ojson deviceInfo(const orgbDevice& d) {
    util::ojson modes = util::ojson::array();
    for (const auto& m : d.Modes) modes.push_back(modeInfo(m, d));
    util::ojson o = util::ojson::object();
    o["name"] = d.Name;
    o["modes"] = std::move(modes);
    return o;
}

struct previewBody {
    std::string device, mode;
    std::vector<std::string> devices, colors;
    int speed = 0, brightness = 0;
};

// Accepts both a single "device" and a "devices" list; the preview handler decides which one
// counts.
void readPreview(util::jsonFields& r, previewBody& b) {
    r.get("device", b.device).get("devices", b.devices).get("mode", b.mode).get("colors", b.colors);
    r.get("speed", b.speed).get("brightness", b.brightness);
}

bool decodePreview(std::string_view text, previewBody& b) {
    return bool(util::decodeJSONText(text, b, "preview request", readPreview));
}

}  // namespace

nlohmann::json rgbMasterInfo(const syncCfg& cfg, const std::vector<display::DispStatus>& displays) {
    const display::DispStatus* master = syncMaster(cfg, displays);
    const display::DispStatus* shown = master ? master : (displays.empty() ? nullptr : &displays.front());
    if (!shown) return nlohmann::json{{"connected", false}};
    nlohmann::json out{{"connected", true},    {"id", shown->ID},           {"board", shown->Board},
                       {"port", shown->Port},   {"version", shown->Version}, {"lsync", master != nullptr}};
    // Settings are sent only for a real master, so a display shown as a fallback has no "settings"
    // member.
    if (master) out["settings"] = shown->Settings;
    return out;
}

Reply handleRGBState(const Request& req) {
    table out;
    out["server"] = false;
    util::ojson devices = util::ojson::array();
    // With "lite=1" the server is not contacted: "server" stays false and "devices" empty, but no
    // "error" is set, which tells this case from a failed connection.
    if (req.query("lite") != "1") {
        if (auto client = dialOpenRGB(orgbServerAddress()); !client) {
            out["error"] = orgbUnreachableState;
        } else {
            auto list = client->listDevices();
            // Closed before the result is checked, so the connection ends on the failure path too.
            client->Close();
            if (!list) {
                out["error"] = list.error();
            } else {
                out["server"] = true;
                for (const auto& d : *list) devices.push_back(deviceInfo(d));
            }
        }
    }
    out["devices"] = std::move(devices);

    const syncCfg cfg = loadSyncCfg();
    std::vector<display::DispStatus> displays;
    // An unreadable status leaves the list empty, which rgbMasterInfo turns into "connected"
    // false.
    if (auto st = display::loadStatus()) displays = std::move(st->Displays);
    out["display"] = util::ojson(rgbMasterInfo(cfg, displays));
    util::ojson list = util::ojson::array();
    for (const auto& d : displays) list.push_back(display::dispStatusJSON(d));
    out["displays"] = std::move(list);
    out["sync"] = tableJSON({{"cfg", syncCfgJSON(cfg)}, {"status", syncStatusJSON(loadSyncStatus())}});

    const std::string exe = findOpenRGBExe();
    // Taken from openRGBInstallShown so that a download run by the service is visible here as
    // well.
    const orgbInstall inst = openRGBInstallShown();
    util::ojson install = util::ojson::object();
    install["state"] = inst.State;
    install["msg"] = inst.Msg;
    out["openrgb"] = tableJSON({{"installed", !exe.empty()}, {"path", exe}, {"install", std::move(install)}});
    return panel::writeJSON(tableJSON(out));
}

Reply handleRGBPreview(const Request& req) {
    // Changes come only as POST, which the cross-site guard checks like every other change.
    if (req.method != "POST") return panel::textError(405, "POST only");
    previewBody b;
    // The mode is the one required field; missing colors, speed and brightness keep their empty or
    // zero values.
    if (!decodePreview(req.body, b) || b.mode.empty()) return panel::textError(400, "bad request");
    rgbSetting s;
    // The list wins over the single name: devices ["A", "B"] with device "C" addresses A and B.
    // With neither given, the setting keeps its default device selection.
    if (!b.devices.empty()) s.Devices = b.devices;
    else if (!b.device.empty()) s.Devices = {b.device};
    s.Modes = {b.mode};
    s.Colors = b.colors;
    s.Speed = b.speed;
    s.Brightness = b.brightness;
    // Checked before the lock is taken, so a refused change does not wait for one in progress.
    if (loadSyncCfg().Enabled) return panel::writeJSON(nlohmann::json{{"ok", false}, {"error", syncOnText}});
    util::Result<std::string> result;
    {
        // Held only while the profile is applied, so changes under this mutex do not overlap; the
        // reply is built after its release.
        std::lock_guard lock(rgbMu());
        result = applyProfile(s);
    }
    if (!result) return panel::writeJSON(nlohmann::json{{"ok", false}, {"error", result.error()}});
    return panel::writeJSON(nlohmann::json{{"ok", true}, {"message", *result}});
}

Reply handleRGBSync(const Request& req) {
    if (req.method != "POST") return panel::textError(405, "POST only");
    // Decoded in full before the save, so a bad body leaves the stored configuration untouched.
    auto cfg = decodeSyncCfg(req.body);
    if (!cfg) return panel::textError(400, "bad request");
    if (auto st = saveSyncCfg(*cfg); !st) return panel::textError(500, st.error());
    return panel::writeJSON(nlohmann::json{{"ok", true}});
}

}  // namespace panel
