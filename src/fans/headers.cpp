/*
 * Builds the list of headers from one set of readings. discoverHeaders walks the control readings,
 * asks pairedFan for the matching speed reading and lets pumpMatch judge both names. The records
 * hold values of their own, with no pointers into the readings.
 */
#include "fans/headers.h"

#include <algorithm>
#include <boost/regex.hpp>

#include "util/text.h"

namespace fans {

namespace {

// Compiled once, when the program starts.
const boost::regex pumpPattern("(?i)pump|aio|w_?pump|opt", boost::regex::perl);

bool equalFold(std::string_view a, std::string_view b) { return util::toLower(a) == util::toLower(b); }

const sensors::reading* pairedFan(const std::vector<sensors::reading>& readings,
                                  const sensors::reading& control) {
    std::string fanSid = control.sid;
    // The 9 is the length of "/control/": an id ending in "/control/1" is looked up as "/fan/1".
    if (size_t at = fanSid.find("/control/"); at != std::string::npos) fanSid.replace(at, 9, "/fan/");
    for (const auto& r : readings) {
        if (!equalFold(r.typ, "Fan")) continue;
        // Either test is enough, and the first fan reading that passes one wins; a name match
        // further down is not preferred.
        if (r.hwp == control.hwp && equalFold(r.name, control.name)) return &r;
        if (!r.sid.empty() && r.sid == fanSid) return &r;
    }
    return nullptr;
}

}  // namespace

bool pumpMatch(std::string_view name) {
    return boost::regex_search(name.begin(), name.end(), pumpPattern);
}

std::vector<fanHeader> discoverHeaders(const std::vector<sensors::reading>& readings) {
    std::vector<fanHeader> out;
    for (const auto& r : readings) {
        // The sensor id becomes the header's ID, so a control without one could not be addressed.
        if (!equalFold(r.typ, "Control") || r.sid.empty()) continue;
        fanHeader h;
        h.ID = r.sid;
        h.Name = r.name;
        h.Chip = r.hwp;
        h.Pct = r.value;
        if (const auto* fan = pairedFan(readings, r)) {
            h.RPM = fan->value;
            h.FanID = fan->sid;
            h.FanLabel = fan->name;
        }
        h.Pump = pumpMatch(h.Name) || pumpMatch(h.FanLabel);
        out.push_back(std::move(h));
    }
    // Ids compare as text, so "/control/10" comes before "/control/2".
    std::stable_sort(out.begin(), out.end(),
                     [](const fanHeader& a, const fanHeader& b) { return a.ID < b.ID; });
    return out;
}

}  // namespace fans
