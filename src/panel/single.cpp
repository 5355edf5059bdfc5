/*
 * Keeps one panel address in a per-user file and probes it over HTTP to tell whether that panel
 * still answers. With no user folder the path is empty: a lookup then finds nothing, and recording
 * and forgetting do nothing.
 */
#include "panel/single.h"

#include <filesystem>

#include "panel/loopback.h"
#include "platform/env.h"
#include "util/fs.h"
#include "util/http.h"
#include "util/text.h"

namespace panel {

namespace {

std::string userFolder() {
    std::string base = platform::userStateDir();
    return base.empty() ? std::string() : util::joinPath(base, "Zentrova Helmsdeck");
}

}  // namespace

std::string pickerURLFile() {
    std::string dir = userFolder();
    return dir.empty() ? std::string() : util::joinPath(dir, "picker.url");
}

existing existingPicker() {
    if (pickerURLFile().empty()) return {};
    auto text = util::readFile(pickerURLFile(), 4096);
    if (!text) return {};
    std::string address = util::trim(*text);
    // Only a panel on this PC: never open another address in a window without an address bar.
    if (!loopbackPanelURL(address)) return {};
    util::http::Request probe;
    probe.url = address + "logo.png";
    probe.limit = std::chrono::milliseconds(1500);
    probe.maxBody = 64u << 10;
    auto reply = util::http::send(probe);
    if (!reply) return {};
    // Any HTTP answer keeps the address, so a 404 gives it with live false; when the request
    // itself fails, the address comes back empty as well.
    return {address, reply->status == 200};
}

void recordPicker(const std::string& address) {
    if (pickerURLFile().empty()) return;
    std::error_code ec;
    std::filesystem::create_directories(util::u8path(userFolder()), ec);
    (void)util::writeFileAtomic(pickerURLFile(), address);
}

util::Status forgetPicker() {
    if (pickerURLFile().empty()) return {};
    std::error_code ec;
    // remove returns false with ec clear when the file is not there, so forgetting a picker that
    // was never recorded succeeds.
    if (!std::filesystem::remove(util::u8path(pickerURLFile()), ec) && ec)
        return util::fail("remove " + pickerURLFile() + ": " + ec.message());
    return {};
}

}  // namespace panel
