#include "display/wallpaper.h"

#include <filesystem>
#include <optional>
#include <system_error>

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

// The command as it was read, to tell it from one written while it was carried out.
struct Command {
    std::string text;  // as in the file
    std::string verb;  // "send" or "clear"
    std::filesystem::file_time_type time;
};

std::optional<Command> readCommand(const std::string& path) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(util::u8path(path), ec);
    if (ec || size > commandLimit) return std::nullopt;
    const auto time = util::modTime(path);
    auto text = util::readFile(path);
    if (!text) return std::nullopt;
    std::string verb = util::trim(*text);
    if (verb != "send" && verb != "clear") return std::nullopt;
    return Command{*text, verb, time};
}

// Removes the command only when it is still the one carried out: a newer one (a picture
// posted during the transfer) is left for the next pass.
void retire(const std::string& path, const Command& done) {
    auto now = util::readFile(path);
    if (!now || *now != done.text || util::modTime(path) != done.time) return;
    std::error_code ec;
    std::filesystem::remove(util::u8path(path), ec);
}

util::Status carryOut(const Channel& ch, const std::string& displayId, const std::string& verb,
                      const WpPublish& publish, const std::string& msg) {
    if (verb == "clear") return clearWallpaper(ch);
    auto picture = util::readFile(wpPicturePath(displayId));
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
    const std::string cmdPath = wpCommandPath(displayId);
    auto cmd = readCommand(cmdPath);
    if (!cmd) return;
    const std::string msg = "sending picture to the display";
    publish(WpStatus{"sending", 0, msg, 0});
    auto result = carryOut(ch, displayId, cmd->verb, publish, msg);
    // A failed transfer is not tried again by itself: the user posts again.
    retire(cmdPath, *cmd);
    const long long done = util::unixSeconds(util::now());
    if (!result) {
        if (log) log("picture transfer failed: " + result.error());
        publish(WpStatus{"error", 0, result.error(), done});
        return;
    }
    const bool cleared = cmd->verb == "clear";
    if (log) log(cleared ? "custom picture removed from the display" : "custom picture sent to the display");
    publish(WpStatus{"done", 100, cleared ? "picture removed from the display" : "picture is on the display", done});
}

}  // namespace display
