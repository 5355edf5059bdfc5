#include "settings/startup.h"
#include "display/boards.h"
#include "display/choices.h"
#include "panel/routes.h"
#include "panel/window.h"
#include "tiles/config.h"

namespace panel {

namespace {

// A JSON object's text member: absent and null leave `out` as it is; another type fails.
bool textMember(const util::ojson& obj, const char* key, std::string& out) {
    auto it = obj.find(key);
    if (it == obj.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

}  // namespace

Reply configRoute(const Request& req) {
    if (req.method != "POST") return textError(405, "POST only");
    if (req.bodyTooLarge) return textError(400, "http: request body too large");
    // Decoded into an all-zero layout: what the page leaves out stays off and empty.
    tiles::Config cfg{};
    if (auto st = tiles::decodeConfig(req.body, cfg); !st) return textError(400, st.error());
    if (auto st = tiles::saveConfigFor(req.query("dev"), cfg); !st)
        return textError(500, st.error());
    return plainText("saved");
}

Reply boardRoute(const Request& req) {
    if (req.method != "POST" || req.bodyTooLarge) return textError(400, "bad request");
    auto doc = util::parseJSON(req.body);
    std::string id, board;
    if (!doc || !(doc->is_object() || doc->is_null())) return textError(400, "bad request");
    if (doc->is_object() && (!textMember(*doc, "id", id) || !textMember(*doc, "board", board)))
        return textError(400, "bad request");
    if (id.empty() || (!board.empty() && !display::findBoard(board)))
        return textError(400, "bad request");
    nlohmann::json out;
    if (auto st = display::setBoardChoice(id, board); !st) {
        out["ok"] = false;
        out["error"] = st.error();
    } else {
        out["ok"] = true;
    }
    return writeJSON(out);
}

Reply startupRoute(const Request& req) {
    if (req.method == "POST") {
        if (req.bodyTooLarge) return textError(400, "bad request");
        auto doc = util::parseJSON(req.body);
        if (!doc || !(doc->is_object() || doc->is_null())) return textError(400, "bad request");
        bool on = false;
        if (doc->is_object()) {
            auto it = doc->find("on");
            if (it != doc->end() && !it->is_null()) {
                if (!it->is_boolean()) return textError(400, "bad request");
                on = it->get<bool>();
            }
        }
        if (auto st = settings::setStartup(on); !st)
            return writeJSON(nlohmann::json{{"ok", false}, {"error", st.error()}});
    }
    return writeJSON(nlohmann::json{{"ok", true}, {"on", settings::startupEnabled()}});
}

Reply openURLRoute(const Request& req) {
    // Only these two fixed pages can be opened, whatever the request asks.
    std::string to = req.query("to");
    std::string address;
    if (to == "lhm") address = "https://github.com/LibreHardwareMonitor/LibreHardwareMonitor/releases";
    else if (to == "openrgb") address = "https://openrgb.org/releases.html";
    else return textError(400, "unknown link");
    openInBrowser(address);
    return writeJSON(nlohmann::json{{"ok", true}});
}

}  // namespace panel
