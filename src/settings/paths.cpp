/*
 * Works out where settings live and turns file names and display ids into paths. The folder is
 * chosen from the environment again on each call, and the file paths here are built through
 * settingsFile, so they follow the same choice. Nothing is created; only activeConfigPath looks at
 * the disk.
 */
#include "settings/paths.h"

#include "platform/env.h"
#include "util/fs.h"

namespace settings {

std::string configDir() {
    if (std::string dir = platform::getEnv("THERMAVIX_CONFIG_DIR"); !dir.empty()) return dir;
    if (std::string pd = platform::getEnv("ProgramData"); !pd.empty())
        return util::joinPath(pd, "Zentrova Helmsdeck");
    return legacyConfigDir();
}

std::string legacyConfigDir() {
    if (std::string appData = platform::getEnv("AppData"); !appData.empty())
        return util::joinPath(appData, "ThermavixPC");
    return "ThermavixPC";
}

std::string settingsFile(const std::string& name) { return util::joinPath(configDir(), name); }

std::string configPath() { return settingsFile("config.json"); }

std::string configPathFor(const std::string& displayId) {
    if (displayId.empty()) return configPath();
    return settingsFile("config-" + devKey(displayId) + ".json");
}

std::string activeConfigPath(const std::string& displayId) {
    if (!displayId.empty()) {
        std::string own = configPathFor(displayId);
        if (util::fileExists(own)) return own;
    }
    return configPath();
}

// Different ids can share a key, since each replaced character gives the same "_": "a:b" and "a/b"
// both become "a_b".
std::string devKey(const std::string& displayId) {
    std::string key;
    for (size_t i = 0; i < displayId.size();) {
        unsigned char c = static_cast<unsigned char>(displayId[i]);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-') {
            key += static_cast<char>(c);
            ++i;
            continue;
        }
        // One "_" per character: a multi-byte UTF-8 sequence counts once, a stray byte alone.
        size_t len = 1;
        if (c >= 0xC2 && c <= 0xDF) len = 2;
        else if (c >= 0xE0 && c <= 0xEF) len = 3;
        else if (c >= 0xF0 && c <= 0xF4) len = 4;
        // A sequence cut off by the end of the id counts as one stray byte, which also keeps the
        // loop below inside the string.
        if (i + len > displayId.size()) len = 1;
        // A wrong continuation byte resets the length to 1, so only the lead byte is consumed and
        // the next byte is judged by itself.
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(displayId[i + k]) & 0xC0) != 0x80) len = 1;
        key += '_';
        i += len;
    }
    return key;
}

}  // namespace settings
