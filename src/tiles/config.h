#pragma once
// The tile layout: nine tiles, each with its sensor, title, unit, decimals and warning limit.
// Stored per display as indented JSON in the settings folder, edited by the control panel
// and read by the display workers.
#include <array>
#include <string>
#include <string_view>

#include "util/json.h"
#include "util/result.h"

namespace tiles {

inline constexpr size_t slotCount = 9;

// One tile.
struct Slot {
    bool Enabled = false;  // "enabled": the tile is shown
    bool Simple = false;   // "simple": also shown in the display's simple view
    std::string Label;     // "label": title, at most 15 characters
    std::string Sensor;    // "sensor": "auto:" + mapping key, or a reading id
    std::string Unit;      // "unit": empty = the sensor's own unit; at most 7 characters
    int Dec = 0;           // "dec": decimals, -1 automatic, 0, 1 or 2
    double Warn = 0;       // "warn": alarm above this value; 0 = never
};

// One tile layout. A value-initialised layout has nine empty, hidden tiles.
struct Config {
    int Version = 0;                       // "version": always written as 1
    std::array<Slot, slotCount> Slots{};  // "slots"

    // Cleans every tile: label and unit texts, decimals outside -1..2, bad warning limits.
    void normalise();
};

// The layout in force when none is stored: nine tiles following the automatic mapping.
Config defaultConfig();

// Printable ASCII without commas, at most 15 kept, then trimmed.
std::string cleanLabel(std::string_view s);
// Upper case, printable ASCII without blanks and commas, at most 7.
std::string cleanUnit(std::string_view s);

// Decodes a layout document on top of `cfg`: members present replace, absent ones stay. The
// n-th element of "slots" is decoded on top of the n-th tile; tiles past a short list become
// empty; elements past the ninth are ignored. On error `cfg` is left unchanged.
util::Status decodeConfig(std::string_view text, Config& cfg);

// The layout as a JSON record (fields in their declared order).
util::ojson configJSON(const Config& cfg);
util::ojson slotJSON(const Slot& s);

// A layout and the error of loading it (the default layout comes with any error).
struct Loaded {
    Config config;
    util::Status status;
};

// Reads a layout file: the default layout with the error when it cannot be read or decoded,
// else the file's layout on top of the defaults, normalised.
Loaded loadConfigFrom(const std::string& path);
// The shared layout "config.json".
Loaded loadConfig();
// The display's own layout if it exists, else "config.json"; an empty id reads "config.json".
Loaded loadConfigFor(const std::string& displayId);

// Normalises, sets version 1 and writes the layout with two-blank indentation through a
// ".tmp" file and a rename; the previous file stays untouched when writing fails.
util::Status saveConfigTo(const std::string& path, Config cfg);
// Writes the display's own layout file, or "config.json" for an empty id.
util::Status saveConfigFor(const std::string& displayId, Config cfg);

}  // namespace tiles
