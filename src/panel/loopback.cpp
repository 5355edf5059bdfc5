/*
 * Judges addresses by their text alone. Both public address checks split off the port with
 * splitHostPort and pass the host to loopbackHost; loopbackPanelURL also holds the port to 1 to
 * 65535.
 */
#include "panel/loopback.h"

#include "util/text.h"

namespace panel {

namespace {

bool decimal(std::string_view s, unsigned max) {
    // Five digits at most keep std::stoul from overflowing or throwing.
    if (s.empty() || s.size() > 5 || s.find_first_not_of("0123456789") != std::string_view::npos) return false;
    // Some address parsers read a leading zero as octal, so "010" could mean 8 elsewhere.
    if (s.size() > 1 && s[0] == '0') return false;
    return std::stoul(std::string(s)) <= max;
}

bool loopbackIPv4(std::string_view host) {
    int parts = 0;
    for (size_t start = 0;; ++parts) {
        size_t dot = host.find('.', start);
        std::string_view part = host.substr(start, dot == std::string_view::npos ? dot : dot - start);
        if (!decimal(part, 255) || (parts == 0 && part != "127")) return false;
        if (dot == std::string_view::npos) return parts == 3;
        start = dot + 1;
    }
}

// "host:port" split at the last colon; false when there is no port.
bool splitHostPort(std::string_view address, std::string_view& host, std::string_view& port) {
    size_t colon = address.rfind(':');
    // A "]" after the last colon puts that colon inside the brackets, so "[::1]" has no port.
    if (colon == std::string_view::npos || address.find(']', colon) != std::string_view::npos) return false;
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
    return true;
}

}  // namespace

bool loopbackHost(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    return util::toLower(host) == "localhost" || host == "::1" || loopbackIPv4(host);
}

util::Status loopbackListenAddress(const std::string& address) {
    std::string_view host, port;
    if (splitHostPort(address, host, port) && loopbackHost(host)) return {};
    return util::fail("the control panel listens on this PC only: use 127.0.0.1, [::1] or localhost "
                      "with a port, such as 127.0.0.1:0");
}

bool loopbackPanelURL(std::string_view url) {
    if (!url.starts_with("http://") || !url.ends_with("/")) return false;
    std::string_view host, port;
    return splitHostPort(url.substr(7, url.size() - 8), host, port) && loopbackHost(host) &&
           decimal(port, 65535) && port != "0";
}

}  // namespace panel
