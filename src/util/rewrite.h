#pragma once
// When a state file that other processes read is written again. Its writer runs every tick, but
// the file is rewritten only when its content changed, or when its last write is `refresh` old
// so that readers can still tell from its time stamp that the writer runs. `key` is the content
// without what changes on every write (the time stamp): its text, or the record it is made from
// when comparing records costs less than making the text on every tick.
#include <string>
#include <string_view>
#include <utility>

#include "util/clock.h"

namespace util {

template <class Key = std::string>
struct rewriteMemo {
    std::string path;  // of the last successful write
    Key key{};
    SysTime at{};

    bool due(std::string_view p, const Key& k, SysTime now, Millis refresh) const {
        return p != path || !(k == key) || now < at || now - at >= refresh;
    }
    // Notes a successful write; a failed one leaves the memo, so the next tick writes again.
    void wrote(std::string p, Key k, SysTime now) {
        path = std::move(p);
        key = std::move(k);
        at = now;
    }
};

}  // namespace util
