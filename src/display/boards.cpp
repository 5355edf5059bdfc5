/*
 * Looks up display models in a fixed table and settles which model id applies to a display.
 * boardName and effectiveBoard both go through findBoard, and effectiveBoard also weighs the
 * firmware version with verCmp, which reads each dotted part through versionPart. The table is
 * constant, so the functions share no changing state and pointers from findBoard stay valid while
 * the program runs.
 */
#include "display/boards.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "util/text.h"

namespace display {

namespace {

const std::array<boardInfo, 2> kBoards = {{
    {"WS7B", "7\" display", 1024, 600, "Thermavix_7inch_vX.Y.Z.bin"},
    {"SC01", "3.5\" display", 480, 320, "Thermavix_3.5inch_vX.Y.Z.bin"},
}};

// Firmware older than this may report the wrong model; the user's choice wins there.
constexpr std::string_view kReliableBoardVersion = "1.0.10";

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// One part of a version: non-digits stripped from both ends, read as a whole number
// (0 when it is missing or not a number).
long long versionPart(std::string_view part) {
    size_t b = 0, e = part.size();
    while (b < e && !isDigit(part[b])) ++b;
    while (e > b && !isDigit(part[e - 1])) --e;
    part = part.substr(b, e - b);
    long long v = 0;
    auto r = std::from_chars(part.data(), part.data() + part.size(), v);
    // Number reading stops at the first non-digit, so the end check makes "1rc2" count as 0
    // instead of 1. A number too large for the type gives 0 too.
    if (part.empty() || r.ec != std::errc() || r.ptr != part.data() + part.size()) return 0;
    return v;
}

}  // namespace

std::span<const boardInfo> boardTable() { return kBoards; }

const boardInfo* findBoard(std::string_view id) {
    for (const auto& b : kBoards)
        if (b.ID == id) return &b;
    return nullptr;
}

std::string boardName(std::string_view id) {
    const boardInfo* b = findBoard(id);
    return b ? b->Name : "display";
}

util::ojson boardJSON(const boardInfo& b) {
    util::ojson j;
    j["ID"] = b.ID;
    j["Name"] = b.Name;
    j["W"] = b.W;
    j["H"] = b.H;
    j["FileFormat"] = b.FileFormat;
    return j;
}

int verCmp(std::string_view a, std::string_view b) {
    auto pa = util::split(a, '.');
    auto pb = util::split(b, '.');
    size_t n = std::max(pa.size(), pb.size());
    for (size_t i = 0; i < n; ++i) {
        long long x = i < pa.size() ? versionPart(pa[i]) : 0;
        long long y = i < pb.size() ? versionPart(pb[i]) : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

std::string effectiveBoard(std::string_view reported, std::string_view version,
                           std::string_view chosen) {
    // A reported id outside the table counts as no report. The choice is returned unchecked, so
    // the result can be empty or unknown.
    if (reported.empty() || !findBoard(reported)) return std::string(chosen);
    // Version "1.0.9" lets the choice win, while "1.0.10" compares equal and keeps the report. An
    // empty version keeps the report as well.
    if (!chosen.empty() && !version.empty() && verCmp(version, kReliableBoardVersion) < 0)
        return std::string(chosen);
    return std::string(reported);
}

}  // namespace display
