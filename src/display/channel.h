#pragma once
// The byte channel a display is reached through: its serial port in the product, a
// pseudo-terminal or an in-memory peer in tests.
#include <cstddef>
#include <functional>
#include <string_view>

#include "platform/serial.h"
#include "util/clock.h"
#include "util/result.h"

namespace display {

struct Channel {
    // Reads up to `cap` bytes; returns as soon as bytes arrive, or with none once `wait` has
    // passed (at once for 0). An error means the display is gone.
    std::function<util::Result<size_t>(char* buf, size_t cap, util::Millis wait)> read;
    // Writes all bytes.
    std::function<util::Status(std::string_view data)> write;
};

// How long a read waits for the display's next bytes while answers are awaited.
constexpr util::Millis shortWait{10};

// A channel over an open serial port; the port must outlive the channel.
Channel serialChannel(platform::SerialPort& port);

// Writes one message followed by a line feed.
util::Status writeLine(const Channel& ch, std::string_view line);

}  // namespace display
