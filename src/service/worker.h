#pragma once
// One display worker per connected display: it owns the display's serial port, keeps its
// layout, talks the display protocol and sends the tile lines every interval.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "service/reader_settings.h"
#include "display/discovery.h"
#include "platform/serial.h"
#include "util/result.h"

namespace reader {

using LogOp = std::function<void(std::string_view message)>;

// Opens a display port: 115200 8N1, DTR on, RTS off, reads that return within 10 ms, for
// this process alone.
util::Result<std::unique_ptr<platform::SerialPort>> openPort(const std::string& name);

// Runs until the display is gone or claimed by a firmware update, then leaves the registry
// and the worker table. `log` prints a message (the worker puts its port name in front).
void displayWorker(const display::portInfo& port, const LogOp& log, const ReaderSettings& opts);

// The worker table: ports that have a running worker. `claimWorker` adds the port and
// returns true when it had none.
bool claimWorker(const std::string& port);
void releaseWorker(const std::string& port);

}  // namespace reader
