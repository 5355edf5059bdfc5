#pragma once
// Default settings, validation and the curve model: always six points, optionally kept on a
// straight line, read by linear interpolation.
#include <vector>

#include "fans/types.h"
#include "sensors/tree.h"

namespace fans {

// The setting of a header that has none stored: left to the board, with the fan or pump
// defaults ready for when the user switches it over.
fanSetting defaultFanSetting(const fanHeader& h);

// The setting made safe to store and to drive: known mode, duties and temperatures in range,
// exactly six sorted points, a short name. `pump` chooses the default curve when the setting
// has fewer than two points.
fanSetting cleanSetting(bool pump, fanSetting s);

// Exactly six points from a sorted list of at least two: points closest to the line through
// their neighbours are removed, the widest gaps are halved.
std::vector<fanPoint> sixPoints(std::vector<fanPoint> pts);

// Moves the inner points evenly onto the straight line from the first to the last point
// (the last point moves up when the steps would be under one degree).
void linearize(std::vector<fanPoint>& pts);

// The duty at temperature `t`: straight-line interpolation, the end duties outside the curve,
// 100 for an empty curve.
double curveAt(const std::vector<fanPoint>& pts, double t);

// The key by which curve sensors are offered and matched: the sensor id, else the path id.
std::string readingKey(const sensors::reading& r);

// Rounds to the nearest whole number, halves away from zero.
double wholePercent(double v);

}  // namespace fans
