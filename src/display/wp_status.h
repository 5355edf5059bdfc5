#pragma once
// The state of the last background picture transfer of a display, as "status.json" shows it.
#include <string>

#include "util/json.h"
#include "util/json_read.h"
#include "util/result.h"

namespace display {

struct WpStatus {
    std::string State;  // "sending", "done" or "error"
    int Pct = 0;        // progress 0 to 100
    std::string Msg;    // a sentence for the user
    long long Done = 0; // when it finished, seconds since 1970; 0 while sending

    bool operator==(const WpStatus&) const = default;
};

util::ojson wpStatusJSON(const WpStatus& w);
void readWpStatus(util::jsonFields& r, WpStatus& w);

}  // namespace display
