// The panel stays on this PC: which listen addresses and recorded panel addresses pass.
#include "panel/loopback.h"

#include <gtest/gtest.h>

namespace {

// Two tables run the panel's address checks, one for the address it is to listen on and one for
// the URL recorded for a running panel. Port 0 passes in the first, where it lets the system pick
// a port, and fails in the second, which needs a port to connect to.
TEST(Loopback, ListenAddresses) {
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1:0", true},      {"127.0.0.1:8080", true}, {"127.1.2.3:80", true},
        {"localhost:0", true},      {"LocalHost:0", true},    {"[::1]:0", true},
        {"0.0.0.0:0", false},       {":0", false},            {"[::]:0", false},
        {"192.168.1.5:80", false},  {"example.com:80", false}, {"127.0.0.1", false},
        {"127.0.0.256:0", false},   {"127.0.0:0", false},     {"127.0.0.1.example:0", false},
        {"localhost.:0", false},    {"", false},
    };
    // The check gives a value or an error; bool() reduces that to pass or fail.
    for (auto [address, ok] : cases) EXPECT_EQ(bool(panel::loopbackListenAddress(address)), ok) << address;
    EXPECT_EQ(panel::loopbackListenAddress("0.0.0.0:0").error(),
              "the control panel listens on this PC only: use 127.0.0.1, [::1] or localhost with a "
              "port, such as 127.0.0.1:0");
}

TEST(Loopback, RecordedPanelAddresses) {
    const std::pair<const char*, bool> cases[] = {
        {"http://127.0.0.1:52345/", true},      {"http://localhost:80/", true},
        {"http://[::1]:52345/", true},          {"http://127.0.0.1:52345", false},
        {"http://127.0.0.1:52345/x/", false},   {"https://127.0.0.1:52345/", false},
        {"http://0.0.0.0:52345/", false},       {"http://evil.example:80/", false},
        {"http://127.0.0.1:0/", false},         {"http://127.0.0.1:99999/", false},
        {"http://127.0.0.1/", false},           {"http://user@127.0.0.1:80/", false},
        {"file:///etc/passwd", false},          {"", false},
    };
    // The recorded form is strict: plain http, a loopback host, an explicit port from 1 to 65535
    // and exactly "/" as path.
    for (auto [url, ok] : cases) EXPECT_EQ(panel::loopbackPanelURL(url), ok) << url;
}

}  // namespace
