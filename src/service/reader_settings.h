#pragma once
// What the reader loop and its display workers are told to do, taken from the command line by
// the program's entry.
#include <chrono>
#include <string>

#include "sensors/source.h"

namespace reader {

struct ReaderSettings {
    std::string port;                                   // empty scans for displays
    sensors::Source source;                             // where the sensor document comes from
    std::chrono::nanoseconds interval = std::chrono::seconds(1);
    bool dry = false;                                   // print the lines instead of sending them
    bool once = false;                                  // one update, then end
    bool legacy = false;                                // the older "#SI" line
};

}  // namespace reader
