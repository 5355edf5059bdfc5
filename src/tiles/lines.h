#pragma once
// Evaluating a layout against the current readings and the text lines that carry tiles to
// the display: "#SC" (one tile's settings), "#SV" (all tile values) and the older "#SI".
// The lines carry no line end; the sender adds it.
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "sensors/mapping.h"
#include "sensors/tree.h"
#include "tiles/config.h"

namespace tiles {

// The evaluated value of one tile.
struct SlotVal {
    bool Has = false;  // a value was found
    double Val = 0;
    std::string Unit;  // "C" or "W" for "auto:" tiles, the reading's unit for direct ones
};

using SlotVals = std::array<SlotVal, slotCount>;

// The automatic mapping's key of an "auto:" tile sensor; empty for any other sensor (and for
// "auto:" alone, which names no key).
std::string_view autoKey(std::string_view sensor);

// The position of the first reading whose id is `sensor`; -1 when there is none.
int findSensor(const std::vector<sensors::reading>& readings, std::string_view sensor);

// The nine tile values: "auto:" tiles from the automatic mapping of the same readings,
// other tiles from the first reading whose id equals their sensor.
// `mapped`: the readings' automatic mapping, when the caller has it already.
SlotVals evalSlots(const std::vector<sensors::reading>& readings, const Config& cfg,
                   const sensors::mapping* mapped = nullptr);

// "#SC,<index>,<enabled>,<simple>,<decimals>,<warn>,<unit>,<label>" for tile `index`.
std::string slotLine(size_t index, const Config& cfg, const SlotVals& vals);
// "#SV," and one "<index>=<value>" per shown tile; empty text when no tile is shown.
std::string valueLine(const Config& cfg, const SlotVals& vals);
// "#SI," and "<key>=<whole value>" for each mapped key within 0..2000; empty when none.
std::string legacyLine(const sensors::mapping& m);

}  // namespace tiles
