/*
 * Offers the firmware images that lie in a folder beside the program, or in the one the
 * environment names. checkFirmwareFile validates a single image, listBundled reduces the folder to
 * the newest valid image for each kind and board, and selectBundled stores an image only when that
 * list contains it. The list is built afresh on each call, so changes in the folder show at once.
 */
#include "firmware/bundled.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include "display/boards.h"
#include "firmware/ctrl_image.h"
#include "firmware/esp_image.h"
#include "firmware/selection.h"
#include "platform/env.h"
#include "util/fs.h"
#include "util/text.h"

namespace firmware {

namespace fs = std::filesystem;

util::ojson bundledJSON(const bundledFW& fw) {
    util::ojson j;
    j["file"] = fw.File;
    j["kind"] = fw.Kind;
    j["board"] = fw.Board;
    j["version"] = fw.Version;
    return j;
}

std::string bundledDir() {
    if (std::string dir = platform::getEnv("VX_BUNDLED_DIR"); !dir.empty()) return dir;
    return util::joinPath(platform::programDir(), "firmware");
}

// The name alone decides which validator an image gets and whether it counts as controller or
// display firmware; letter case does not matter.
bool isCtrlFileName(std::string_view name) { return util::startsWith(util::toLower(name), "thermavixcontroller"); }

checkedFile checkFirmwareFile(const std::string& path) {
    checkedFile out;
    auto bytes = util::readFile(path);
    if (!bytes) {
        out.error = bytes.error();
        return out;
    }
    const std::string name = util::pathString(util::u8path(path).filename());
    out.fw.File = name;
    if (isCtrlFileName(name)) {
        out.info = validateCtrlImage(*bytes, name);
        out.fw.Kind = "controller";
    } else {
        out.info = validateFirmware(*bytes, name);
        out.fw.Kind = "display";
        out.fw.Board = out.info.Board;
    }
    out.fw.Version = out.info.Version;
    // The record and the check results are filled in even for a failed image, so callers must look
    // at the error before using them.
    if (!out.info.OK) out.error = name + " failed the checks: " + failedChecks(out.info);
    return out;
}

std::vector<bundledFW> listBundled() {
    std::vector<std::string> names;
    std::error_code ec;
    const fs::path dir = util::u8path(bundledDir());
    // A folder that cannot be opened gives an empty list, and an error on the way ends the walk
    // with the names found so far.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        // A separate error code keeps one unreadable entry from ending the loop, which stops on
        // ec.
        std::error_code e;
        if (it->is_directory(e)) continue;
        const std::string name = util::pathString(it->path().filename());
        if (util::toLower(util::pathString(it->path().extension())) != ".bin") continue;
        names.push_back(name);
    }
    // Directory order is not defined. With sorted names and the strict comparison below, the first
    // name wins when two images have equal versions.
    std::sort(names.begin(), names.end());

    std::map<std::string, bundledFW> newest;  // by kind + "/" + board
    for (const auto& name : names) {
        checkedFile c = checkFirmwareFile(util::pathString(dir / util::u8path(name)));
        if (!c.error.empty()) continue;
        const std::string group = c.fw.Kind + "/" + c.fw.Board;
        auto it = newest.find(group);
        if (it == newest.end()) newest.emplace(group, c.fw);
        else if (display::verCmp(c.fw.Version, it->second.Version) > 0) it->second = c.fw;
    }
    std::vector<bundledFW> out;
    for (auto& [_, fw] : newest) out.push_back(std::move(fw));
    std::sort(out.begin(), out.end(),
              [](const bundledFW& a, const bundledFW& b) { return a.Kind + a.Board < b.Kind + b.Board; });
    return out;
}

bundledPick selectBundled(const std::string& file) {
    bundledPick pick;
    // A name that uploadName would change is turned away before it becomes part of a path; found
    // stays false.
    if (file.empty() || uploadName(file) != file) return pick;
    const auto list = listBundled();
    auto it = std::find_if(list.begin(), list.end(), [&](const bundledFW& fw) { return fw.File == file; });
    // Only the newest image of a group is listed, so the name of an older valid one is not found
    // either.
    if (it == list.end()) return pick;
    pick.found = true;
    // The file is read again after the listing and may have gone meanwhile; that gives found with
    // an error. The store functions receive these bytes, not the ones checked for the list.
    auto bytes = util::readFile(util::joinPath(bundledDir(), file));
    if (!bytes) {
        pick.error = bytes.error();
        return pick;
    }
    stored s = it->Kind == "controller" ? storeCtrlFirmware(*bytes, file) : storeSelectedFirmware(*bytes, file);
    if (!s.status) pick.error = s.status.error();
    // The check results go back even when storing failed, so the caller can show them beside the
    // error.
    pick.info = std::move(s.info);
    return pick;
}

}  // namespace firmware
