#pragma once
// The program's client of the OpenRGB SDK server: one connection per operation, which names
// itself, negotiates the protocol version, lists the controllers and switches their modes.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "rgb/openrgb.h"
#include "util/result.h"

namespace rgb {

// The name the client gives itself on the server.
inline constexpr const char* orgbClientName = "Zentrova Helmsdeck";
// The highest protocol version this client speaks.
inline constexpr uint32_t orgbProtocolVersion = 5;

// Where the OpenRGB SDK server listens: always "127.0.0.1:6742" in the program; tests point it
// at a stand-in.
std::string orgbServerAddress();
void setOrgbServerAddress(std::string address);

// Forgets the layout the server last took a mode update in (tests start each case fresh).
void resetAcceptedLayout();

// One packet as received.
struct orgbPacket {
    uint32_t Device = 0;
    uint32_t ID = 0;
    std::string Payload;
};

struct orgbConn;  // the TCP connection, kept with the networking code

// One open connection and the protocol version negotiated on it.
struct orgbClient {
    std::shared_ptr<orgbConn> conn;
    uint32_t version = 0;

    void Close();
    // Writes one packet (header and payload in one write, 3 seconds at most).
    util::Status send(uint32_t device, uint32_t id, std::string_view payload);
    // The next packet from the server, waiting at most `timeout`.
    util::Result<orgbPacket> recv(std::chrono::milliseconds timeout);

    // Every controller of the server, in its order.
    util::Result<std::vector<orgbDevice>> listDevices();
    // One controller's record.
    util::Result<orgbDevice> readDevice(uint32_t index);
    // Sends one mode update in `layout`; the mode's Direction and ColorMode go as they are.
    util::Status setModeLayout(const orgbDevice& d, const orgbMode& m, uint32_t speed,
                               uint32_t brightness, const std::vector<uint32_t>& colors,
                               orgbLayout layout);
    // Sets every LED of the controller to one colour; nothing is awaited.
    util::Status setLEDs(uint32_t color, const orgbDevice& d);
    // Switches the controller to the mode, trying the known layouts until a read-back shows the
    // switch; gives the report of the layout that worked.
    util::Result<std::string> applyMode(uint32_t speed, uint32_t brightness,
                                        std::vector<uint32_t> colors, const orgbDevice& d,
                                        orgbMode m);
};

// Connects to the server ("host:port"), names the client and negotiates the version (0 when the
// server does not answer within 2 seconds).
util::Result<orgbClient> dialOpenRGB(const std::string& address);

}  // namespace rgb
