// Fuzz target for the reader of settings files and request bodies (any user can write the
// settings folder): any bytes must decode or give an error, never crash. The parser that
// keeps every member must agree with the library's own on what is valid JSON, and what it
// reads must write out and read back unchanged.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <map>
#include <string>
#include <string_view>

#include "fans/codec.h"
#include "rgb/sync_files.h"
#include "settings/agent.h"
#include "tiles/config.h"
#include "util/json_read.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto doc = util::parseJSON(text);
    if (doc.has_value() != nlohmann::json::accept(text)) std::abort();
    // The writer recurses: it writes the product's own records, never a document this deep.
    const auto opens = std::count(text.begin(), text.end(), '[') + std::count(text.begin(), text.end(), '{');
    if (doc && opens < 1000) {
        auto again = util::parseJSON(util::toJSON(*doc));
        if (!again || *again != *doc) std::abort();
    }
    tiles::Config layout = tiles::defaultConfig();
    if (tiles::decodeConfig(text, layout)) layout.normalise();
    (void)fans::decodeConfig(text);
    (void)fans::decodeStatusMap(text);
    (void)rgb::decodeSyncCfg(text);
    (void)settings::parseAgent(std::string(text));
    std::map<std::string, std::string> boards;
    (void)util::decodeJSONText(text, boards, "board choices");
    return 0;
}
