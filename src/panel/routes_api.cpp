/*
 * Handles four panel requests: saving a tile layout, choosing a board for a display, reading or
 * changing the run-at-sign-in switch, and opening one of two fixed pages. The handlers that read a
 * body refuse an oversized one before decoding, then pass the decoded values to the tile, display
 * or settings code. Refused input gets a plain text 4xx reply. A failed save answers 500 for a
 * layout, but JSON with "ok" false for a board or the startup switch.
 */
#include "settings/startup.h"
#include "display/boards.h"
#include "display/choices.h"
#include "panel/routes.h"
#include "panel/window.h"
#include "tiles/config.h"
#include "util/json_read.h"

namespace panel {

namespace {

struct boardChoice {
    std::string id, board;
};

void readBoardChoice(util::jsonFields& r, boardChoice& c) { r.get("id", c.id).get("board", c.board); }

}  // namespace

Reply configRoute(const Request& req) {
    if (req.method != "POST") return textError(405, "POST only");
    if (req.bodyTooLarge) return textError(400, "http: request body too large");
    // Decoded into an all-zero layout: what the page leaves out stays off and empty.
    tiles::Config cfg{};
    // A body that does not decode returns here, before the save, so the stored layout stays as it
    // was.
    if (auto st = tiles::decodeConfig(req.body, cfg); !st) return textError(400, st.error());
    if (auto st = tiles::saveConfigFor(req.query("dev"), cfg); !st)
        return textError(500, st.error());
    return plainText("saved");
}

Reply boardRoute(const Request& req) {
    if (req.method != "POST" || req.bodyTooLarge) return textError(400, "bad request");
    boardChoice c;
    if (!util::decodeJSONText(req.body, c, "board choice", readBoardChoice)) return textError(400, "bad request");
    // An empty board is let through to setBoardChoice; only a non-empty one must be in the board
    // table.
    if (c.id.empty() || (!c.board.empty() && !display::findBoard(c.board)))
        return textError(400, "bad request");
    nlohmann::json out;
    if (auto st = display::setBoardChoice(c.id, c.board); !st) {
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
        bool on = false;
        if (!util::decodeJSONText(req.body, on, "run-at-sign-in switch", settings::readStartupSwitch))
            return textError(400, "bad request");
        if (auto st = settings::setStartup(on); !st)
            return writeJSON(nlohmann::json{{"ok", false}, {"error", st.error()}});
    }
    // Reads and successful switches both end here, and "on" is asked from the settings again
    // instead of echoing the request.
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
