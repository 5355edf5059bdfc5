// Fuzz target for the files of the shared settings folder, which every account on the PC can
// write: the first byte chooses the file, the rest is its content. Each must load as a value
// or an error (defaults), never a crash; what loads writes out again as valid JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unistd.h>

#include "display/choices.h"
#include "display/status.h"
#include "fans/codec.h"
#include "platform/env.h"
#include "rgb/sync_files.h"
#include "settings/agent.h"
#include "settings/startup.h"
#include "tiles/config.h"
#include "util/fs.h"
#include "util/json.h"

namespace {

void mustBeJSON(const std::string& text) {
    if (!nlohmann::json::accept(text)) std::abort();
}

// Files that are only read through their loaders go into a folder of this process's own.
std::string folder() {
    static const std::string dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("zh-fuzz-settings-" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        platform::setEnv("THERMAVIX_CONFIG_DIR", d.string());
        return d.string();
    }();
    return dir;
}

void place(const char* name, std::string_view content) {
    (void)util::writeFileAtomic(util::joinPath(folder(), name), content);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 8) {
        case 0: {  // a tile layout
            tiles::Config cfg{};
            if (tiles::decodeConfig(text, cfg)) {
                cfg.normalise();
                mustBeJSON(util::toJSON(tiles::configJSON(cfg), 2));
            }
            break;
        }
        case 1:  // fan settings
            if (auto c = fans::decodeConfig(text)) {
                for (const auto& [id, s] : c->Headers) mustBeJSON(util::toJSON(fans::settingJSON(s)));
            }
            break;
        case 2:  // fan status
            if (auto m = fans::decodeStatusMap(text)) {
                for (const auto& [id, s] : *m) mustBeJSON(util::toJSON(fans::statusJSON(s)));
            }
            break;
        case 3:  // lighting sync
            (void)rgb::decodeSyncCfg(text);
            break;
        case 4:  // the service's heartbeat
            (void)settings::parseAgent(std::string(text));
            break;
        case 5:  // the service's status
            place("status.json", text);
            if (auto s = display::loadStatus()) mustBeJSON(util::toJSON(display::statusJSON(*s)));
            break;
        case 6:  // board choices
            place("boards.json", text);
            (void)display::loadBoardChoices();
            break;
        default:  // run at sign-in
            place("startup.json", text);
            (void)settings::startupEnabled();
            break;
    }
    return 0;
}
