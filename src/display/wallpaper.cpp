#include "display/wallpaper.h"

#include <filesystem>
#include <optional>
#include <system_error>

#include "display/jpeg.h"
#include "display/status.h"
#include "display/wp_transfer.h"
#include "settings/paths.h"
#include "settings/shared_dir.h"
#include "util/fs.h"
#include "util/text.h"

namespace display {

namespace {

// A command file is a few bytes; anything larger is not a command.
constexpr std::uintmax_t commandLimit = 64;

// "send" or "clear" when the file holds one of them (blanks around ignored).
std::optional<std::string> commandIn(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(util::u8path(path), ec);
    if (ec || size > commandLimit) return std::nullopt;
    auto text = util::readFile(path);
    if (!text) return std::nullopt;
    std::string verb = util::trim(*text);
    if (verb != "send" && verb != "clear") return std::nullopt;
    return verb;
}

// The command to carry out, moved aside under `taken` first: a command written while it is
// carried out (a picture posted during the transfer) then lands under the command name again
// and waits for the next pass, instead of being deleted with the one that was read. File
// times cannot tell the two apart: where they count whole seconds, two posts within one
// second look the same.
std::optional<std::string> takeCommand(const std::string& path, const std::string& taken) {
    if (!commandIn(path)) return std::nullopt;
    std::error_code ec;
    std::filesystem::rename(util::u8path(path), util::u8path(taken), ec);
    if (ec) return std::nullopt;  // tried again on the next pass
    auto verb = commandIn(taken);  // what was moved is what counts
    if (!verb) std::filesystem::remove(util::u8path(taken), ec);
    return verb;
}

// The picture as the panel stored it. The service reads it with rights the user who wrote the
// folder may not have, so a link is refused and only a JPEG is sent.
util::Result<std::string> readPicture(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(util::u8path(path), ec)))
        return util::fail("the picture file is a link");
    auto picture = util::readFile(path);
    if (!picture) return picture;
    if (!jpegSize(*picture).found) return util::fail("the picture file is not a JPEG");
    return picture;
}

util::Status carryOut(const Channel& ch, const std::string& displayId, const std::string& verb,
                      const WpPublish& publish, const std::string& msg) {
    if (verb == "clear") return clearWallpaper(ch);
    auto picture = readPicture(wpPicturePath(displayId));
    if (!picture) return util::fail(picture.error());
    int shown = 0;
    return sendWallpaper(ch, *picture, [&](int pct) {
        if (pct == shown) return;
        shown = pct;
        publish(WpStatus{"sending", pct, msg, 0});
    });
}

}  // namespace

std::string wpPicturePath(const std::string& displayId) {
    return settings::settingsFile("wallpaper-" + settings::devKey(displayId) + ".jpg");
}

std::string wpCommandPath(const std::string& displayId) {
    return settings::settingsFile("wallpaper-" + settings::devKey(displayId) + ".cmd");
}

util::Result<DispStatus> wpTarget(const std::string& displayId) {
    std::vector<DispStatus> displays;
    if (auto st = loadStatus()) displays = std::move(st->Displays);
    if (displayId.empty() && displays.size() >= 2)
        return util::fail("several displays are connected: choose one at the top of the window");
    const DispStatus* found = nullptr;
    for (const auto& d : displays) {
        if (displayId.empty() || d.ID == displayId) {
            found = &d;
            break;
        }
    }
    if (!found) return util::fail("the display is not connected");
    if (found->Board.empty())
        return util::fail("choose which display this is (7\" or 3.5\") at the top of the window first");
    return *found;
}

util::Status queuePicture(const std::string& displayId, std::string_view picture) {
    settings::ensureSharedDir();
    if (auto st = util::writeFileAtomic(wpPicturePath(displayId), picture); !st) return st;
    // The picture is stored; a command that fails to be written shows as nothing sent.
    (void)util::writeFileAtomic(wpCommandPath(displayId), "send");
    return {};
}

util::Status queueClear(const std::string& displayId) {
    settings::ensureSharedDir();
    return util::writeFileAtomic(wpCommandPath(displayId), "clear");
}

void handleWallpaper(const Channel& ch, const std::string& displayId, const WpPublish& publish,
                     const LogFn& log) {
    const std::string taken = wpCommandPath(displayId) + ".taken";
    auto verb = takeCommand(wpCommandPath(displayId), taken);
    if (!verb) return;
    const std::string msg = "sending picture to the display";
    publish(WpStatus{"sending", 0, msg, 0});
    auto result = carryOut(ch, displayId, *verb, publish, msg);
    // Gone whatever the result: a failed transfer is not tried again by itself.
    std::error_code ec;
    std::filesystem::remove(util::u8path(taken), ec);
    const long long done = util::unixSeconds(util::now());
    if (!result) {
        if (log) log("picture transfer failed: " + result.error());
        publish(WpStatus{"error", 0, result.error(), done});
        return;
    }
    const bool cleared = *verb == "clear";
    if (log) log(cleared ? "custom picture removed from the display" : "custom picture sent to the display");
    publish(WpStatus{"done", 100, cleared ? "picture removed from the display" : "picture is on the display", done});
}

}  // namespace display
