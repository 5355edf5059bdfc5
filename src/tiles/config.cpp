/*
 * Loads, cleans and saves the layout of the display's tiles as JSON. Loading starts from the
 * built-in defaults, decodes the file over them and normalises the result; saving normalises
 * again, so hand-edited files and values set by a caller follow the same rules. The reading and
 * writing functions name the same keys and must be changed together. A load always yields a usable
 * layout, with the error beside it when the file could not be decoded.
 */
#include "tiles/config.h"

#include <cmath>
#include <filesystem>

#include "settings/paths.h"
#include "settings/shared_dir.h"
#include "util/fs.h"
#include "util/json_read.h"

namespace tiles {
namespace {

using util::ojson;

struct defaultTile {
    const char* label;
    const char* key;
    bool simple;
    double warn;
};

// The position in this table is the slot's position in the layout. Every slot needs a row: a
// missing one would hold null pointers, which defaultConfig assigns to strings.
const defaultTile defaults[slotCount] = {
    {"CPU", "CPU", true, 90},          {"GPU", "GPU", true, 85},
    {"GPU HOTSPOT", "GPUHOT", false, 100}, {"GPU MEMORY", "GPUMEM", false, 100},
    {"MOTHERBOARD", "MB", true, 70},   {"VRMs", "VRM", false, 105},
    {"MEMORY", "MEM", false, 85},      {"DRIVES", "DRV", false, 70},
    {"12VHPWR POWER", "PWR", false, 600},
};

void readSlot(util::jsonFields& r, Slot& s) {
    r.get("enabled", s.Enabled).get("simple", s.Simple).get("label", s.Label).get("sensor", s.Sensor);
    // Out-of-range decimals are cleaned to automatic later.
    r.get("unit", s.Unit).get("dec", s.Dec).get("warn", s.Warn);
}

// A short "slots" list leaves the remaining tiles empty, not at their previous values.
void readConfig(util::jsonFields& r, Config& c) { r.get("version", c.Version).get("slots", c.Slots, readSlot); }

// A bare file name such as "layout.json" has no parent, which counts as success because the
// current folder needs no creating.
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
        // The prefix marks a sensor to be chosen automatically, so the first slot gets "auto:CPU".
        s.Sensor = std::string("auto:") + defaults[i].key;
        s.Dec = -1;
        s.Warn = defaults[i].warn;
    }
    return c;
}

// Keeps printable ASCII without commas, at most 15 characters, so "CPU, Temp" becomes "CPU Temp".
// Bytes outside ASCII are dropped one by one and do not count towards the limit.
std::string cleanLabel(std::string_view s) {
    std::string out;
    for (char ch : s) {
        if (out.size() == 15) break;
        unsigned char c = ch;
        if (c >= 32 && c <= 126 && c != ',') out += ch;
    }
    // Trimming comes after the limit, so leading blanks use it up: three blanks before 15 letters
    // leave only 12 letters. A label of blanks alone becomes empty.
    size_t b = out.find_first_not_of(' ');
    if (b == std::string::npos) return {};
    size_t e = out.find_last_not_of(' ');
    return out.substr(b, e - b + 1);
}

// Makes capitals and keeps at most 7 printable characters, without blanks or commas. "rpm" becomes
// "RPM", and "°C" becomes "C" because both bytes of the degree sign are dropped. The limit counts
// what is kept, not what is read.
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

// Brings each slot into the range the display can show. Decimals 0 to 2 stay and everything else
// becomes -1, so 3 turns into automatic. The warning test is written as "not greater than zero" so
// that it also catches NaN, for which every comparison is false. Running it twice changes nothing
// more.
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
    // Decoding works on a copy, so a text that fails halfway leaves the caller's layout untouched.
    // The result is not normalised here.
    Config c = cfg;
    if (auto st = util::decodeJSONText(text, c, "layout", readConfig); !st) return st;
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
    Config c = defaultConfig();
    // Builds the defaults afresh on failure, because `c` may already hold part of the broken file.
    if (auto st = util::decodeJSONFile(path, c, "layout", readConfig); !st) return {defaultConfig(), st};
    c.normalise();
    return {std::move(c), {}};
}

Loaded loadConfig() { return loadConfigFrom(settings::configPath()); }

Loaded loadConfigFor(const std::string& displayId) {
    return loadConfigFrom(settings::activeConfigPath(displayId));
}

// Takes the layout by value, so cleaning it does not alter the caller's copy. The version is
// written as 1 whatever was loaded.
util::Status saveConfigTo(const std::string& path, Config cfg) {
    cfg.normalise();
    cfg.Version = 1;
    if (auto st = makeParentDir(path); !st) return st;
    return util::writeFileAtomic(path, util::toJSON(configJSON(cfg), 2), util::FileAccess::allUsers);
}

util::Status saveConfigFor(const std::string& displayId, Config cfg) {
    // The panel may be the first to create the shared folder; open it to every user then.
    settings::ensureSharedDir();
    // ensureSharedDir has to come first: makeParentDir, called from here, would otherwise create
    // the folder without opening it to other users.
    return saveConfigTo(settings::configPathFor(displayId), std::move(cfg));
}

}  // namespace tiles
