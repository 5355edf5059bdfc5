#pragma once
// The reader's settings from the command line, handed by value to the reader loop, every
// display worker and the control panel.
#include <chrono>
#include <string>

namespace app {

struct options {
    std::string portFlag;                           // -port: empty scans for displays
    std::string url = "http://localhost:8085/data.json";  // -lhm
    std::string file;                               // -file: read sensors from a file
    std::chrono::nanoseconds interval = std::chrono::seconds(1);  // -interval
    bool dry = false;                               // -dry
    bool once = false;                              // -once
    bool legacy = false;                            // -legacy
};

}  // namespace app
