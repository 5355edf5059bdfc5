#include "tiles/config.h"

#include <cmath>
#include <filesystem>
#include <limits>

#include "settings/paths.h"
#include "settings/shared_dir.h"
#include "util/fs.h"

namespace tiles {
namespace {

using util::ojson;

struct defaultTile {
    const char* label;
    const char* key;
    bool simple;
    double warn;
};

const defaultTile defaults[slotCount] = {
    {"CPU", "CPU", true, 90},          {"GPU", "GPU", true, 85},
    {"GPU HOTSPOT", "GPUHOT", false, 100}, {"GPU MEMORY", "GPUMEM", false, 100},
    {"MOTHERBOARD", "MB", true, 70},   {"VRMs", "VRM", false, 105},
    {"MEMORY", "MEM", false, 85},      {"DRIVES", "DRV", false, 70},
    {"12VHPWR POWER", "PWR", false, 600},
};

bool keyIs(std::string_view key, std::string_view lowerName) {
    if (key.size() != lowerName.size()) return false;
    for (size_t i = 0; i < key.size(); ++i) {
        char c = key[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != lowerName[i]) return false;
    }
    return true;
}

std::string jsonKind(const ojson& v) {
    switch (v.type()) {
        case ojson::value_t::boolean: return "bool";
        case ojson::value_t::number_integer:
        case ojson::value_t::number_unsigned:
        case ojson::value_t::number_float: return "number";
        default: return v.type_name();
    }
}

util::Status typeError(const ojson& v, const std::string& field, const char* type) {
    return util::fail("json: cannot unmarshal " + jsonKind(v) + " into layout field " + field +
                      " of type " + type);
}

// JSON null leaves a field as it was; every other value must have the field's type.
util::Status readBool(const ojson& v, const std::string& field, bool& out) {
    if (v.is_null()) return {};
    if (!v.is_boolean()) return typeError(v, field, "bool");
    out = v.get<bool>();
    return {};
}

util::Status readText(const ojson& v, const std::string& field, std::string& out) {
    if (v.is_null()) return {};
    if (!v.is_string()) return typeError(v, field, "string");
    out = v.get<std::string>();
    return {};
}

util::Status readInt(const ojson& v, const std::string& field, int& out) {
    if (v.is_null()) return {};
    long long n;
    if (v.is_number_unsigned()) {
        auto u = v.get<unsigned long long>();
        if (u > (unsigned long long)std::numeric_limits<long long>::max()) return typeError(v, field, "int");
        n = (long long)u;
    } else if (v.is_number_integer()) {
        n = v.get<long long>();
    } else {
        return typeError(v, field, "int");
    }
    // Out-of-range decimals are cleaned to automatic later; huge numbers just saturate.
    if (n > std::numeric_limits<int>::max()) n = std::numeric_limits<int>::max();
    if (n < std::numeric_limits<int>::min()) n = std::numeric_limits<int>::min();
    out = int(n);
    return {};
}

util::Status readFloat(const ojson& v, const std::string& field, double& out) {
    if (v.is_null()) return {};
    if (!v.is_number()) return typeError(v, field, "float64");
    out = v.get<double>();
    return {};
}

util::Status decodeSlot(const ojson& v, Slot& s) {
    if (v.is_null()) return {};
    if (!v.is_object()) return typeError(v, "slots", "Slot");
    for (const auto& [key, val] : v.items()) {
        util::Status st;
        if (keyIs(key, "enabled")) st = readBool(val, "slots.enabled", s.Enabled);
        else if (keyIs(key, "simple")) st = readBool(val, "slots.simple", s.Simple);
        else if (keyIs(key, "label")) st = readText(val, "slots.label", s.Label);
        else if (keyIs(key, "sensor")) st = readText(val, "slots.sensor", s.Sensor);
        else if (keyIs(key, "unit")) st = readText(val, "slots.unit", s.Unit);
        else if (keyIs(key, "dec")) st = readInt(val, "slots.dec", s.Dec);
        else if (keyIs(key, "warn")) st = readFloat(val, "slots.warn", s.Warn);
        if (!st) return st;
    }
    return {};
}

util::Status decodeSlots(const ojson& v, std::array<Slot, slotCount>& slots) {
    if (v.is_null()) return {};
    if (!v.is_array()) return typeError(v, "slots", "[9]Slot");
    size_t i = 0;
    for (; i < v.size() && i < slotCount; ++i) {
        if (auto st = decodeSlot(v[i], slots[i]); !st) return st;
    }
    // A short list leaves the remaining tiles empty, not at their previous values.
    for (; i < slotCount; ++i) slots[i] = Slot{};
    return {};
}

util::Status decodeInto(const ojson& doc, Config& c) {
    if (doc.is_null()) return {};
    if (!doc.is_object()) return typeError(doc, "", "Config");
    for (const auto& [key, val] : doc.items()) {
        util::Status st;
        if (keyIs(key, "version")) st = readInt(val, "version", c.Version);
        else if (keyIs(key, "slots")) st = decodeSlots(val, c.Slots);
        if (!st) return st;
    }
    return {};
}

util::Status makeParentDir(const std::string& path) {
    std::filesystem::path dir = util::u8path(path).parent_path();
    if (dir.empty()) return {};
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return util::fail("mkdir " + util::pathString(dir) + ": " + ec.message());
    return {};
}

}  // namespace

Config defaultConfig() {
    Config c;
    c.Version = 1;
    for (size_t i = 0; i < slotCount; ++i) {
        Slot& s = c.Slots[i];
        s.Enabled = true;
        s.Simple = defaults[i].simple;
        s.Label = defaults[i].label;
        s.Sensor = std::string("auto:") + defaults[i].key;
        s.Dec = -1;
        s.Warn = defaults[i].warn;
    }
    return c;
}

std::string cleanLabel(std::string_view s) {
    std::string out;
    for (char ch : s) {
        if (out.size() == 15) break;
        unsigned char c = ch;
        if (c >= 32 && c <= 126 && c != ',') out += ch;
    }
    size_t b = out.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    size_t e = out.find_last_not_of(' ');
    return out.substr(b, e - b + 1);
}

std::string cleanUnit(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size() && out.size() < 7; ++i) {
        unsigned char c = s[i];
        // Two letters outside ASCII have an ASCII capital: dotless i and long s.
        if (c == 0xC4 && i + 1 < s.size() && (unsigned char)s[i + 1] == 0xB1) {
            out += 'I';
            ++i;
            continue;
        }
        if (c == 0xC5 && i + 1 < s.size() && (unsigned char)s[i + 1] == 0xBF) {
            out += 'S';
            ++i;
            continue;
        }
        if (c >= 'a' && c <= 'z') c = (unsigned char)(c - 'a' + 'A');
        if (c >= 33 && c <= 126 && c != ',') out += char(c);
    }
    return out;
}

void Config::normalise() {
    for (Slot& s : Slots) {
        s.Label = cleanLabel(s.Label);
        s.Unit = cleanUnit(s.Unit);
        if (s.Dec < -1 || s.Dec > 2) s.Dec = -1;
        // Zero means "never"; a negative zero would reach the display as "-0".
        if (!(s.Warn > 0) || std::isinf(s.Warn)) s.Warn = 0;
    }
}

util::Status decodeConfig(std::string_view text, Config& cfg) {
    auto doc = util::parseJSON(text);
    if (!doc) return util::fail(doc.error());
    Config c = cfg;
    if (auto st = decodeInto(*doc, c); !st) return st;
    cfg = std::move(c);
    return {};
}

util::ojson slotJSON(const Slot& s) {
    ojson o = ojson::object();
    o["enabled"] = s.Enabled;
    o["simple"] = s.Simple;
    o["label"] = s.Label;
    o["sensor"] = s.Sensor;
    o["unit"] = s.Unit;
    o["dec"] = s.Dec;
    o["warn"] = s.Warn;
    return o;
}

util::ojson configJSON(const Config& cfg) {
    ojson o = ojson::object();
    o["version"] = cfg.Version;
    ojson slots = ojson::array();
    for (const Slot& s : cfg.Slots) slots.push_back(slotJSON(s));
    o["slots"] = std::move(slots);
    return o;
}

Loaded loadConfigFrom(const std::string& path) {
    auto text = util::readFile(path);
    if (!text) return {defaultConfig(), util::fail(text.error())};
    Config c = defaultConfig();
    if (auto st = decodeConfig(*text, c); !st) return {defaultConfig(), st};
    c.normalise();
    return {std::move(c), {}};
}

Loaded loadConfig() { return loadConfigFrom(settings::configPath()); }

Loaded loadConfigFor(const std::string& displayId) {
    return loadConfigFrom(settings::activeConfigPath(displayId));
}

util::Status saveConfigTo(const std::string& path, Config cfg) {
    cfg.normalise();
    cfg.Version = 1;
    if (auto st = makeParentDir(path); !st) return st;
    return util::writeFileAtomic(path, util::toJSON(configJSON(cfg), 2), util::FileAccess::allUsers);
}

util::Status saveConfigFor(const std::string& displayId, Config cfg) {
    // The panel may be the first to create the shared folder; open it to every user then.
    settings::ensureSharedDir();
    return saveConfigTo(settings::configPathFor(displayId), std::move(cfg));
}

}  // namespace tiles
