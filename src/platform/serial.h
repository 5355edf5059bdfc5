#pragma once
// Serial ports: the list of ports with their USB details, and ports opened for exclusive use
// with a fixed framing (8 data bits, no parity, 1 stop bit), DTR/RTS control and short reads.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace platform {

// One serial port as the system lists it.
struct SerialPortInfo {
    std::string name;     // "COM5", "/dev/ttyACM0"
    bool usb = false;     // the port belongs to a USB device
    std::string vid;      // USB vendor id, four upper-case hex digits; empty when not USB
    std::string pid;      // USB product id, same form
    std::string serial;   // USB serial number as the device reports it; may be empty
    std::string product;  // product description; may be empty
};

// Every serial port of the machine, in the system's order.
util::Result<std::vector<SerialPortInfo>> listSerialPorts();

struct SerialSettings {
    int baud = 115200;
    bool dtr = true;   // DTR right after opening
    bool rts = false;  // RTS right after opening
    // A read waits at most this long for the first byte and returns what has arrived.
    std::chrono::milliseconds readTimeout{10};
};

// An open port, used by one thread at a time. Closed when destroyed.
class SerialPort {
public:
    struct Impl;
    explicit SerialPort(std::unique_ptr<Impl> impl);
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    const std::string& name() const;

    // Reads up to `cap` bytes. Returns as soon as something arrived, or with 0 bytes once the
    // read time-out has passed. An error means the port is no longer usable (device gone).
    util::Result<size_t> read(char* buf, size_t cap);
    // Writes all of `data`. Fails when the device is gone or does not take the bytes within
    // a few seconds.
    util::Status write(std::string_view data);
    util::Status setDTR(bool on);
    util::Status setRTS(bool on);
    void setReadTimeout(std::chrono::milliseconds timeout);
    // Releases the port; later calls fail. Also done by the destructor.
    void close();

private:
    std::unique_ptr<Impl> impl_;
};

// Opens `name` for this process alone. A port already held by another program (or another
// handle of this one) fails with "port busy". Modem-line settings that the device refuses
// (a pseudo-terminal has no DTR/RTS) do not fail the open.
util::Result<std::unique_ptr<SerialPort>> openSerial(const std::string& name,
                                                     const SerialSettings& settings = {});

}  // namespace platform
