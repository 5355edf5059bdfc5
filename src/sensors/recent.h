#pragma once
// The sensor readings of a process that many callers ask for at once (the control panel's
// routes, one call per polling page): one fetch serves every caller for up to a second.
#include <memory>
#include <vector>

#include "sensors/source.h"
#include "sensors/tree.h"
#include "util/clock.h"
#include "util/result.h"

namespace sensors {

struct recentRead {
    util::SysTime at;               // when the fetch ended
    bool fetched = false;           // the document came, whether or not it could be decoded
    util::Status status;            // the fetch's or the decoder's error
    std::vector<reading> readings;  // empty on an error
};

// The last fetch from `src` when it ended less than `maxAge` ago, otherwise a new one. While one
// caller fetches, the others wait for its result rather than fetching too. The result is never
// changed afterwards.
std::shared_ptr<const recentRead> recentReadings(const Source& src,
                                                 util::Millis maxAge = util::Millis(1000));

}  // namespace sensors
