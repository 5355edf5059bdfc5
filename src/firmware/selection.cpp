/*
 * Stores an uploaded firmware image with its name and reads it back for flashing. Both kinds share
 * one path: the image is validated in memory, then store either writes the pair or removes the old
 * one. Reading validates the bytes again, so a file changed or damaged on disk since the upload is
 * judged by its present content.
 */
#include "firmware/selection.h"

#include <filesystem>
#include <system_error>

#include "firmware/ctrl_image.h"
#include "firmware/esp_image.h"
#include "settings/paths.h"
#include "settings/shared_dir.h"
#include "util/fs.h"

namespace firmware {

namespace fs = std::filesystem;

namespace {

void makeFwDir() {
    settings::ensureSharedDir();
    std::error_code ec;
    fs::create_directories(util::u8path(fwDir()), ec);
    fs::permissions(util::u8path(fwDir()), fs::perms(0755), ec);
}

void removeQuietly(const std::string& path) {
    std::error_code ec;
    fs::remove(util::u8path(path), ec);
}

// Writes the file whole, readable by every user, changeable by its writer.
util::Status writeShared(const std::string& path, std::string_view bytes) {
    if (auto st = util::writeFileAtomic(path, bytes, util::FileAccess::allUsers); !st) return st;
    std::error_code ec;
    fs::permissions(util::u8path(path), fs::perms(0644), ec);
    return {};
}

stored store(FwInfo info, std::string_view bytes, const std::string& name, const std::string& binPath,
             const std::string& namePath) {
    makeFwDir();
    // A refusal returns an empty status, so callers must look at info.OK as well as at the status.
    if (!info.OK) {
        // A refused upload also clears the previous selection.
        removeQuietly(binPath);
        removeQuietly(namePath);
        return {std::move(info), {}};
    }
    // The image is written before its name: if that fails, the name file is left alone and the
    // error goes back with the report.
    if (auto st = writeShared(binPath, bytes); !st) return {std::move(info), st};
    (void)writeShared(namePath, name);
    return {std::move(info), {}};
}

std::string readOr(const std::string& path, std::string fallback) {
    auto text = util::readFile(path);
    return text ? *text : fallback;
}

}  // namespace

std::string fwDir() { return settings::settingsFile("firmware"); }
std::string fwSelPath() { return util::joinPath(fwDir(), "selected.bin"); }
std::string fwMetaPath() { return util::joinPath(fwDir(), "selected.name"); }
std::string ctrlSelPath() { return util::joinPath(fwDir(), "controller.bin"); }
std::string ctrlMetaPath() { return util::joinPath(fwDir(), "controller.name"); }

stored storeSelectedFirmware(std::string_view bytes, const std::string& name) {
    return store(validateFirmware(bytes, name), bytes, name, fwSelPath(), fwMetaPath());
}

FwInfo selectedFirmware() {
    auto bytes = util::readFile(fwSelPath());
    // A missing or unreadable file gives a default report, whose OK is false.
    if (!bytes) return {};
    return validateFirmware(*bytes, readOr(fwMetaPath(), ""));
}

stored storeCtrlFirmware(std::string_view bytes, const std::string& name) {
    return store(validateCtrlImage(bytes, name), bytes, name, ctrlSelPath(), ctrlMetaPath());
}

selectedCtrl selectedCtrlFirmware() {
    auto bytes = util::readFile(ctrlSelPath());
    if (!bytes) return {};
    selectedCtrl out;
    out.info = validateCtrlImage(*bytes, readOr(ctrlMetaPath(), ""));
    // Hands out the very bytes that were checked, so the caller need not read the file a second
    // time. They are moved only after validation has finished with them.
    out.bytes = std::move(*bytes);
    return out;
}

// "C:\fw\app.bin" gives "app.bin" and "fw/" gives "fw". Trailing separators are cut down to one
// character at least, so a name made only of separators comes back as a single one.
std::string uploadName(const std::string& header) {
    std::string_view s = header;
    while (s.size() > 1 && (s.back() == '/' || s.back() == '\\')) s.remove_suffix(1);
    if (s.empty()) return ".";
    if (s == "/" || s == "\\") return std::string(s);
    size_t cut = s.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? s : s.substr(cut + 1));
}

}  // namespace firmware
