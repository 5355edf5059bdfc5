#include "display/wp_status.h"

#include "display/json_fields.h"

namespace display {

util::ojson wpStatusJSON(const WpStatus& w) {
    util::ojson j;
    j["state"] = w.State;
    j["pct"] = w.Pct;
    j["msg"] = w.Msg;
    if (w.Done != 0) j["done"] = w.Done;
    return j;
}

util::Result<WpStatus> wpStatusFromJSON(const util::ojson& j) {
    if (!j.is_object()) return util::fail("picture status is not an object");
    WpStatus w;
    fields::Reader r(j);
    r.text("state", w.State);
    r.integer("pct", w.Pct);
    r.text("msg", w.Msg);
    r.integer("done", w.Done);
    if (!r.ok()) return util::fail(r.error());
    return w;
}

}  // namespace display
