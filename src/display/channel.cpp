/*
 * Adapts a serial port to the pair of read and write functions that the line protocol works with.
 */
#include "display/channel.h"

#include <string>

namespace display {

Channel serialChannel(platform::SerialPort& port) {
    return Channel{[&port](char* buf, size_t cap, util::Millis wait) {
                       // Each read brings its own wait, so the timeout must be set before reading.
                       port.setReadTimeout(wait);
                       return port.read(buf, cap);
                   },
                   [&port](std::string_view data) { return port.write(data); }};
}

util::Status writeLine(const Channel& ch, std::string_view line) {
    std::string msg(line);
    msg += '\n';
    return ch.write(msg);
}

}  // namespace display
