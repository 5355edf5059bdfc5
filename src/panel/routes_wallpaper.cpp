/*
 * Turns a wallpaper request into queued work for one display, so a reply comes before the picture
 * is stored or removed. Both handlers resolve the "dev" query through wpTarget and use the ID it
 * returns; a target that cannot be settled gives 409. An upload must also fit that target's board
 * exactly before it is queued.
 */
#include "panel/routes_wallpaper.h"

#include "display/boards.h"
#include "display/jpeg.h"
#include "display/wallpaper.h"
#include "util/format.h"

namespace panel {

Reply handleWallpaper(const Request& req) {
    if (req.method != "POST") return textError(405, "POST only");
    const std::string& body = req.body;
    // A body whose Content-Length is over wallpaperBodyLimit arrives unread with bodyTooLarge set;
    // one of exactly wpMaxSize + 1 bytes is read whole and fails the size comparison instead.
    if (req.bodyTooLarge || body.size() < display::wpMinSize || body.size() > display::wpMaxSize)
        return textError(400, "picture is too large or empty");
    // JPEG data starts with the bytes 255, 216. Without the casts, a signed char would hold the
    // first as -1 and never equal 255.
    if (static_cast<unsigned char>(body[0]) != 255 || static_cast<unsigned char>(body[1]) != 216)
        return textError(400, "not a JPEG");
    auto target = display::wpTarget(req.query("dev"));
    if (!target) return textError(409, target.error());
    const auto* board = display::findBoard(target->Board);
    if (!board)
        return textError(409, "choose which display this is (7\" or 3.5\") at the top of the window first");
    const auto jpeg = display::jpegSize(body);
    if (!jpeg.found || jpeg.progressive || jpeg.W != board->W || jpeg.H != board->H)
        return textError(400, util::sprintf("the picture must be a %dx%d baseline JPEG for the %s (got %dx%d)",
                                            board->W, board->H, board->Name.c_str(), jpeg.W, jpeg.H));
    // Stored under the target's own id: with no id given, that of the only display.
    if (auto st = display::queuePicture(target->ID, body); !st) return textError(500, st.error());
    return plainText("queued");
}

Reply handleWallpaperClear(const Request& req) {
    if (req.method != "POST") return textError(405, "POST only");
    auto target = display::wpTarget(req.query("dev"));
    if (!target) return textError(409, target.error());
    (void)display::queueClear(target->ID);
    return plainText("queued");
}

}  // namespace panel
