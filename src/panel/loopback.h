#pragma once
// The control panel has no sign-in of its own: it must be reachable from this PC only. These
// checks keep its listen address, and the address a second start trusts, on loopback.
#include <string>
#include <string_view>

#include "util/result.h"

namespace panel {

// "localhost", an IPv4 address in 127.0.0.0/8, or "::1" (brackets allowed), without a lookup.
bool loopbackHost(std::string_view host);

// A listen address "host:port" on loopback; the error says what is allowed.
util::Status loopbackListenAddress(const std::string& address);

// A panel address as recorded in picker.url: exactly "http://" + loopback host + ":" + port +
// "/".
bool loopbackPanelURL(std::string_view url);

}  // namespace panel
