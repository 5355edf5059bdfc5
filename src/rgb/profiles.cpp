/*
 * Carries out a lighting request on the OpenRGB server. `applyProfile` connects, lists the
 * controllers, parses the request's colours and then, for each selected controller, tries the
 * wanted modes in order until one is accepted. The helpers turn colours and percentages into the
 * numbers that a particular mode takes. Nothing here locks `rgbMu`, so whoever calls
 * `applyProfile` has to hold it.
 */
#include "rgb/profiles.h"

#include <algorithm>

#include "rgb/openrgb_client.h"
#include "util/clock.h"
#include "util/format.h"
#include "util/text.h"

namespace rgb {

namespace {

using namespace std::chrono_literals;

// Time for the controllers to show the change before the report goes back.
constexpr auto afterChange = 400ms;
// A colour list is never filled beyond what a sane mode can hold, whatever minimum it claims.
constexpr uint32_t maxFill = 4096;

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool sameName(std::string_view a, std::string_view b) { return util::toLower(a) == util::toLower(b); }

bool listed(const std::vector<std::string>& names, std::string_view name) {
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return sameName(n, name); });
}

// The request's colours fitted to the mode's own colour count.
std::vector<uint32_t> fitColors(std::vector<uint32_t> colors, const orgbMode& m) {
    // Trims first, then repeats the last colour up to the minimum: one red for a mode with minimum
    // and maximum 2 becomes two reds, and a maximum of 0 leaves no colours.
    if (colors.size() > m.ColorsMax) colors.resize(m.ColorsMax);
    const size_t want = std::min(m.ColorsMin, maxFill);
    while (colors.size() < want) colors.push_back(colors.empty() ? orgbWhite : colors.back());
    return colors;
}

// Closes the connection on every way out of `applyProfile`.
struct closeOnExit {
    orgbClient& c;
    ~closeOnExit() { c.Close(); }
};

}  // namespace

std::mutex& rgbMu() {
    static std::mutex mu;
    return mu;
}

util::Result<uint32_t> parseHexColor(std::string_view text) {
    // `digits` is only a view, so `t` has to stay alive until the loop is done.
    std::string t = util::trim(text);
    std::string_view digits = t;
    if (!digits.empty() && digits.front() == '#') digits.remove_prefix(1);
    uint32_t rgb = 0;
    // The length is checked before the loop, which indexes six characters and stops at the first
    // that is not a digit.
    bool ok = digits.size() == 6;
    for (size_t i = 0; ok && i < 6; ++i) {
        const int d = hexDigit(digits[i]);
        if (d < 0) ok = false;
        else rgb = rgb << 4 | uint32_t(d);
    }
    if (!ok) return util::fail("colour " + util::quote(text) + " is not #rrggbb");
    // Swaps red and blue: "#ff8000" is read as 0xFF8000 and returned as 0x0080FF.
    const uint32_t r = rgb >> 16 & 0xFF, g = rgb >> 8 & 0xFF, b = rgb & 0xFF;
    return r | g << 8 | b << 16;
}

uint32_t scaleToRange(uint32_t lo, uint32_t hi, int pct) {
    if (hi <= lo) return lo;
    const uint64_t s = uint64_t(std::clamp(pct, 0, 100));
    // Multiplied in 64 bits, since a wide range times 100 can exceed 32 bits. The division rounds
    // down: 10 to 60 at 25 percent gives 10 + 12 = 22.
    return lo + uint32_t(uint64_t(hi - lo) * s / 100);
}

util::Result<std::string> applyProfile(const rgbSetting& s) {
    auto client = dialOpenRGB(orgbServerAddress());
    if (!client) return util::fail(orgbUnreachable);
    // Declared after `client`, so it is destroyed first and closes a connection that still exists.
    closeOnExit closer{*client};
    auto devices = client->listDevices();
    if (!devices) return util::fail(devices.error());

    // All colours are parsed before the first controller is touched, so a bad one fails the
    // request with nothing changed.
    std::vector<uint32_t> colors;
    for (const auto& text : s.Colors) {
        auto c = parseHexColor(text);
        if (!c) return util::fail(c.error());
        colors.push_back(*c);
    }

    int changed = 0;
    std::string report;
    std::vector<std::string> failures;
    for (const orgbDevice& d : *devices) {
        if (!s.Devices.empty() && !listed(s.Devices, d.Name)) continue;
        // Skip wins over Devices when a name is in both.
        if (listed(s.Skip, d.Name)) continue;
        // Ordered by the request's preference, not by the controller's own list. The pointers stay
        // valid because `devices` is not modified.
        std::vector<const orgbMode*> candidates;
        for (const auto& want : s.Modes) {
            auto it = std::find_if(d.Modes.begin(), d.Modes.end(),
                                   [&](const orgbMode& m) { return sameName(m.Name, want); });
            if (it != d.Modes.end()) candidates.push_back(&*it);
        }
        // A controller with none of the modes is passed over and not counted as a failure.
        if (candidates.empty()) continue;

        std::string lastError;
        bool done = false;
        for (const orgbMode* m : candidates) {
            const uint32_t speed = scaleToRange(m->SpeedMin, m->SpeedMax, s.Speed);
            const uint32_t bright = scaleToRange(m->BrightMin, m->BrightMax, s.Brightness);
            auto msg = client->applyMode(speed, bright, fitColors(colors, *m), d, *m);
            if (!msg) {
                lastError = msg.error();
                continue;
            }
            // A per-LED mode also needs its LEDs written, here all with the first colour. If that
            // fails, the next candidate mode is tried.
            if (m->perLED() && !colors.empty()) {
                if (d.NumLEDs <= 0) {
                    lastError = d.Name + " uses per-LED colours but its LED count could not be read";
                    continue;
                }
                if (auto st = client->setLEDs(colors.front(), d); !st) {
                    lastError = st.error();
                    continue;
                }
            }
            report += " [" + d.Name + ": " + util::quote(m->Name) + ", " + *msg + "]";
            ++changed;
            done = true;
            break;
        }
        if (!done) failures.push_back(lastError);
    }

    // One changed controller is enough for success; the failures of the others are then named in
    // the report.
    if (changed > 0) {
        util::sleepFor(afterChange);
        std::string tail = report;
        if (!failures.empty()) tail = " - not changed: " + util::join(failures, "; ") + "." + report;
        return "applied to " + std::to_string(changed) + " device(s)" + tail;
    }
    if (!failures.empty()) return util::fail(util::join(failures, "; "));
    return util::fail("no selected device offers any of the modes [" + util::join(s.Modes, " ") + "]");
}

}  // namespace rgb
