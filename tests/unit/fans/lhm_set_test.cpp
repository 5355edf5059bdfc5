// The pieces of the Set request that do not need a server: where it goes, how the query is
// encoded and how a reply that is not "ok" reads. The exchange itself is tested against the
// monitor stand-in by the service's integration tests.
#include <gtest/gtest.h>

#include "fans/lhm_set.h"

namespace {

TEST(LhmSet, BaseAddressComesFromTheSensorAddress) {
    struct {
        const char* url;
        const char* base;
    } cases[] = {
        {"http://localhost:8085/data.json", "http://localhost:8085"},
        {"http://127.0.0.1:9999/data.json?x=1", "http://127.0.0.1:9999"},
        {"HTTP://example.lan/data.json", "http://example.lan"},
        {"http://[::1]:8085/data.json", "http://[::1]:8085"},
        {"not an address", "http://[::1]:8085"},   // unchanged
        {"http:///data.json", "http://[::1]:8085"},  // no host: unchanged
    };
    for (const auto& c : cases) {
        fans::setLHMBase(c.url);
        EXPECT_EQ(fans::lhmBase(), c.base) << c.url;
    }
    fans::setLHMBase("http://127.0.0.1:8085/data.json");
}

TEST(LhmSet, QueryValuesAreFormEncoded) {
    EXPECT_EQ(fans::formEscape("/lpc/nct6687d/0/control/1"), "%2Flpc%2Fnct6687d%2F0%2Fcontrol%2F1");
    EXPECT_EQ(fans::formEscape("a b+c&d=e~f_g.h-i"), "a+b%2Bc%26d%3De~f_g.h-i");
    EXPECT_EQ(fans::formEscape("\xc3\xbc"), "%C3%BC");
}

TEST(LhmSet, RefusalTexts) {
    const std::string pre = "LibreHardwareMonitor refused the change: ";
    struct {
        int status;
        const char* body;
        std::string want;
    } cases[] = {
        {200, R"j({"result":"ok"})j", ""},
        {500, R"j({"result":"ok","message":"ignored"})j", ""},  // the status plays no part
        {200, R"j({"Result":"ok"})j", ""},
        {200, R"j({"result":"error","message":"no such sensor\nat Set()\nat Handle()"})j", pre + "no such sensor"},
        {200, R"j({"result":"error","message":"\nstarts with a line feed"})j", pre + "\nstarts with a line feed"},
        {200, R"j({"result":"OK"})j", pre + "HTTP 200"},
        {404, "404 page not found", pre + "HTTP 404"},
        {200, R"j({"result":"ok"} trailing)j", pre + "HTTP 200"},
        {500, R"j({"result":"error","message":""})j", pre + "HTTP 500"},
        {200, R"j(["ok"])j", pre + "HTTP 200"},
    };
    for (const auto& c : cases) EXPECT_EQ(fans::refusalText(c.status, c.body), c.want) << c.body;
}

TEST(LhmSet, TransportFailuresCarryTheClientsText) {
    fans::setLHMBase("http://127.0.0.1:1/data.json");
    auto st = fans::lhmSetControl("/lpc/x/control/0", "");
    fans::setLHMBase("http://127.0.0.1:8085/data.json");
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().rfind("Post \"http://127.0.0.1:1/Sensor?action=Set&id=%2Flpc%2Fx%2Fcontrol%2F0&value=null\": ", 0), 0u)
        << st.error();
}

}  // namespace
