#pragma once
// The display models and the firmware version comparison used across the program.
#include <span>
#include <string>
#include <string_view>

#include "util/json.h"

namespace display {

// One display model.
struct boardInfo {
    std::string ID;          // "WS7B", "SC01"
    std::string Name;        // the name shown to the user, with " as inch sign
    int W = 0;               // screen width in pixels
    int H = 0;               // screen height in pixels
    std::string FileFormat;  // pattern of the model's firmware file names
};

// The two display models, 7" first.
std::span<const boardInfo> boardTable();
// The model with exactly this id (ids are upper case), or nullptr.
const boardInfo* findBoard(std::string_view id);
// The model's name, or "display" when the id is not a known model.
std::string boardName(std::string_view id);
// The record as the control panel sends it: "ID", "Name", "W", "H", "FileFormat".
util::ojson boardJSON(const boardInfo& b);

// Compares two firmware versions part by part ("1.0.9" < "1.0.10", "1.2" == "1.2.0",
// "V1.0.20" == "1.0.20"). Returns -1, 0 or 1.
int verCmp(std::string_view a, std::string_view b);

// The board id in force for a display: what it reported, unless it reported nothing usable,
// or its firmware is too old to report its model reliably and the user chose one.
std::string effectiveBoard(std::string_view reported, std::string_view version,
                           std::string_view chosen);

}  // namespace display
