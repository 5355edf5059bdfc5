#pragma once
// Whether a local service accepts TCP connections.
#include <chrono>
#include <string>

namespace util {

// True when a TCP connection to `address` ("host:port") is accepted within `limit`; the
// connection is closed at once.
bool tcpAccepts(const std::string& address, std::chrono::milliseconds limit);

}  // namespace util
