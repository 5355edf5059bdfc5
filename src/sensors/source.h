#pragma once
// Where the sensor document comes from: LibreHardwareMonitor's web server, or a file standing
// in for it (testing). The reader loop, the state route and the fans route read through it.
#include <string>

#include "util/result.h"

namespace sensors {

struct Source {
    std::string url = "http://localhost:8085/data.json";
    std::string file;  // when set, the document is read from this file instead

    bool fromFile() const { return !file.empty(); }
};

// The sensor document from `src`: one GET of its address within 3 seconds, or the file. The
// GET goes over a connection the process keeps open to LibreHardwareMonitor between calls.
util::Result<std::string> fetch(const Source& src);
// The same into `body`, whose storage is reused (the reader loop's every tick).
util::Status fetch(const Source& src, std::string& body);

}  // namespace sensors
