/*
 * Turns a stored setting into one that can be driven, and reads duties off its curve. cleanSetting
 * runs the steps in a fixed order: ranges first, then sorting, then sixPoints, then linearize when
 * the setting asks for it, because the last two rely on points in ascending temperature. curveAt
 * works on the resulting list. The only lasting data are the two constant default curves.
 */
#include "fans/curve.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace fans {

namespace {

constexpr size_t maxPoints = 16;
constexpr size_t nameLimit = 40;

const std::vector<fanPoint>& fanCurve() {
    static const std::vector<fanPoint> pts{{30, 25}, {40, 30}, {50, 40}, {60, 55}, {70, 70}, {85, 100}};
    return pts;
}

const std::vector<fanPoint>& pumpCurve() {
    static const std::vector<fanPoint> pts{{30, 50}, {36, 58}, {42, 67}, {48, 78}, {54, 89}, {60, 100}};
    return pts;
}

double clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// Cuts a name to its first 40 bytes without leaving half a character at the end: a broken
// UTF-8 tail would make the whole settings file unreadable to the next JSON reader.
std::string cutName(std::string name) {
    // The cut is by bytes, so it may land inside a character. The loop below steps back over
    // continuation bytes (10xxxxxx) to the lead byte, whose value tells how many bytes the
    // character needs. With 39 ASCII letters and a two-byte character, byte 40 is a lead byte that
    // needs 2 and has 1, so the name shrinks to 39 bytes.
    if (name.size() <= nameLimit) return name;
    name.resize(nameLimit);
    size_t i = name.size();
    size_t back = 0;
    while (i > 0 && back < 4 && (static_cast<unsigned char>(name[i - 1]) & 0xC0) == 0x80) {
        --i;
        ++back;
    }
    if (i == 0) return name;
    auto lead = static_cast<unsigned char>(name[i - 1]);
    size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (need > 1 && back + 1 < need) name.resize(i - 1);
    return name;
}

// How far an inner point lies from the straight line through its two neighbours.
double deviation(const std::vector<fanPoint>& p, size_t i) {
    const fanPoint &a = p[i - 1], &b = p[i], &c = p[i + 1];
    // Neighbours at the same temperature would give a span of zero; the tiny floor keeps the
    // division defined. The result is a vertical distance in percent: (50, 40) between (40, 30)
    // and (60, 55) lies 2.5 below the line's 42.5.
    double span = std::max(1e-9, c.T - a.T);
    return std::fabs(b.Pct - (a.Pct + (b.T - a.T) * (c.Pct - a.Pct) / span));
}

}  // namespace

double wholePercent(double v) { return std::round(v); }

fanSetting defaultFanSetting(const fanHeader& h) {
    fanSetting s;
    s.Mode = "bios";
    s.Pct = 60;
    s.Min = h.Pump ? 30 : 20;
    s.Points = h.Pump ? pumpCurve() : fanCurve();
    return s;
}

fanSetting cleanSetting(bool pump, fanSetting s) {
    if (s.Mode != "curve" && s.Mode != "fixed") s.Mode = "bios";
    if (s.Min < 20) s.Min = 20;
    if (s.Min > 100) s.Min = 100;
    s.Pct = clamp(s.Pct, 0, 100);
    // sixPoints needs two points to measure a gap or a deviation, so a shorter list is replaced
    // whole rather than filled up.
    if (s.Points.size() < 2) s.Points = pump ? pumpCurve() : fanCurve();
    // This comes before the sort, so the first sixteen points in the order given are kept,
    // whatever their temperatures.
    if (s.Points.size() > maxPoints) s.Points.resize(maxPoints);
    for (auto& p : s.Points) {
        p.T = clamp(p.T, 0, 110);
        p.Pct = clamp(p.Pct, 0, 100);
    }
    // Being stable, the sort leaves points of equal temperature in the order they were given.
    std::stable_sort(s.Points.begin(), s.Points.end(),
                     [](const fanPoint& a, const fanPoint& b) { return a.T < b.T; });
    s.Points = sixPoints(std::move(s.Points));
    if (s.Linear) linearize(s.Points);
    s.Name = cutName(std::move(s.Name));
    return s;
}

std::vector<fanPoint> sixPoints(std::vector<fanPoint> p) {
    while (p.size() > 6) {
        size_t best = 1;
        double bestDev = std::numeric_limits<double>::max();
        // The first and last points are never candidates, so the curve keeps its ends. The strict
        // comparison removes the earliest of equally close points.
        for (size_t i = 1; i + 1 < p.size(); ++i) {
            double d = deviation(p, i);
            if (d < bestDev) {
                bestDev = d;
                best = i;
            }
        }
        p.erase(p.begin() + static_cast<long>(best));
    }
    while (p.size() < 6) {
        // Only gaps wider than one degree are split; the first of equal gaps goes first.
        size_t gap = p.size();
        double widest = 1;
        for (size_t i = 0; i + 1 < p.size(); ++i) {
            double w = p[i + 1].T - p[i].T;
            if (w > widest) {
                widest = w;
                gap = i;
            }
        }
        // No gap is wide enough to split, so the curve grows at its hot end at the same duty:
        // points at 30 and 31 degrees gain 32, 33, 34 and 35.
        if (gap == p.size()) {
            fanPoint last = p.back();
            p.push_back({last.T + 1, last.Pct});
            continue;
        }
        const fanPoint a = p[gap], b = p[gap + 1];
        // Rounding moves the middle by at most half a degree, so in a gap wider than one degree it
        // stays strictly between its neighbours. From (30, 20) and (70, 60) the first insertion is
        // (50, 40), and the finished temperatures are 30, 35, 40, 50, 60, 70.
        double t = wholePercent((a.T + b.T) / 2);
        double pct = wholePercent(a.Pct + (t - a.T) * (b.Pct - a.Pct) / (b.T - a.T));
        p.insert(p.begin() + static_cast<long>(gap) + 1, fanPoint{t, pct});
    }
    return p;
}

void linearize(std::vector<fanPoint>& p) {
    const size_t n = p.size();
    if (n < 2) return;
    const double steps = static_cast<double>(n - 1);
    const fanPoint first = p.front();
    // With less than a degree per step, rounding could put two points on one temperature. Six
    // points from 30 to 32 therefore end at 35, and the inner ones become 31 to 34.
    if (p.back().T < first.T + steps) p.back().T = first.T + steps;
    const fanPoint last = p.back();
    for (size_t i = 1; i + 1 < n; ++i) {
        double f = static_cast<double>(i) / steps;
        p[i].T = wholePercent(first.T + (last.T - first.T) * f);
        p[i].Pct = wholePercent(first.Pct + f * (last.Pct - first.Pct));
    }
}

double curveAt(const std::vector<fanPoint>& p, double t) {
    if (p.empty()) return 100;
    if (t <= p[0].T) return p[0].Pct;
    for (size_t i = 1; i < p.size(); ++i) {
        // Earlier segments did not reach t, so it is above a.T and at most b.T here; the divisor
        // cannot be zero even when two points share a temperature. On the default fan curve 55
        // degrees gives 40 + 5 * 15 / 10 = 47.5, which is not rounded here.
        if (t <= p[i].T) {
            const fanPoint &a = p[i - 1], &b = p[i];
            return a.Pct + (t - a.T) * (b.Pct - a.Pct) / (b.T - a.T);
        }
    }
    return p.back().Pct;
}

std::string readingKey(const sensors::reading& r) { return r.sid.empty() ? r.id : r.sid; }

}  // namespace fans
