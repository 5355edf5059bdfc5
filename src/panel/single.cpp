#include "panel/single.h"

#include <filesystem>

#include "settings/paths.h"
#include "util/fs.h"
#include "util/http.h"
#include "util/text.h"

namespace panel {

std::string pickerURLFile() { return settings::settingsFile("picker.url"); }

existing existingPicker() {
    auto text = util::readFile(pickerURLFile());
    if (!text) return {};
    std::string address = util::trim(*text);
    if (address.empty()) return {};
    util::http::Request probe;
    probe.url = address + "logo.png";
    probe.limit = std::chrono::milliseconds(1500);
    probe.maxBody = 64u << 10;
    auto reply = util::http::send(probe);
    if (!reply) return {};
    return {address, reply->status == 200};
}

void recordPicker(const std::string& address) {
    std::error_code ec;
    std::filesystem::create_directories(util::u8path(settings::configDir()), ec);
    (void)util::writeFileAtomic(pickerURLFile(), address);
}

util::Status forgetPicker() {
    std::error_code ec;
    if (!std::filesystem::remove(util::u8path(pickerURLFile()), ec) && ec)
        return util::fail("remove " + pickerURLFile() + ": " + ec.message());
    return {};
}

}  // namespace panel
