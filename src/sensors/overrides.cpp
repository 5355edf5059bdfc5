#include "sensors/overrides.h"

#include "util/fs.h"
#include "util/text.h"

namespace sensors {
namespace {

std::map<std::string, std::string>& table() {
    static std::map<std::string, std::string> t;
    return t;
}

uint64_t loads = 0;

}  // namespace

std::string loadOverrides(const std::vector<std::string>& paths) {
    auto& t = table();
    t.clear();
    ++loads;
    for (const std::string& path : paths) {
        auto text = util::readFile(path);
        if (!text) continue;
        for (const std::string& raw : util::split(*text, '\n')) {
            std::string line = util::trim(raw);
            if (line.empty() || line[0] == '#' || line[0] == ';') continue;
            size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            std::string value = util::toLower(util::trim(std::string_view(line).substr(eq + 1)));
            if (value.empty()) continue;
            // A later line for the same key replaces the earlier one.
            t[util::toUpper(util::trim(std::string_view(line).substr(0, eq)))] = value;
        }
        // The first readable file is the only one used, even without a valid line.
        return path;
    }
    return {};
}

const std::map<std::string, std::string>& overrides() { return table(); }

uint64_t overridesLoaded() { return loads; }

}  // namespace sensors
