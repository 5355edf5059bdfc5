/*
 * Converts a picture transfer's state to and from JSON; a zero finish time is left out of the
 * text.
 */
#include "display/wp_status.h"

namespace display {

util::ojson wpStatusJSON(const WpStatus& w) {
    util::ojson j;
    j["state"] = w.State;
    j["pct"] = w.Pct;
    j["msg"] = w.Msg;
    if (w.Done != 0) j["done"] = w.Done;
    return j;
}

void readWpStatus(util::jsonFields& r, WpStatus& w) {
    r.get("state", w.State).get("pct", w.Pct).get("msg", w.Msg).get("done", w.Done);
}

}  // namespace display
