// The HTTP server on real loopback sockets, driven by the program's own HTTP client.
#include "panel/server.h"

#include <gtest/gtest.h>

#include <future>

#include "util/http.h"

namespace {

using namespace std::chrono_literals;

util::Result<util::http::Reply> get(const panel::Server& s, const std::string& path,
                                    std::string method = "GET", std::string body = "") {
    util::http::Request req;
    req.method = std::move(method);
    req.url = "http://" + s.address() + path;
    req.body = std::move(body);
    req.limit = 10s;
    return util::http::send(req);
}

TEST(Server, ABlockedHandlerDoesNotHoldUpOtherRequests) {
    std::promise<void> release;
    auto released = release.get_future().share();
    panel::Routes routes;
    routes.add("/slow", [released](const panel::Request&) {
        released.wait();
        return panel::plainText("slow");
    });
    routes.add("/fast", [](const panel::Request&) { return panel::plainText("fast"); });
    panel::Server server(std::move(routes));
    ASSERT_TRUE(server.listen("127.0.0.1:0"));
    server.start();

    auto slow = std::async(std::launch::async, [&] { return get(server, "/slow"); });
    for (int i = 0; i < 3; ++i) {
        auto fast = get(server, "/fast");
        ASSERT_TRUE(fast) << fast.error();
        EXPECT_EQ(fast->body, "fast");
    }
    EXPECT_EQ(slow.wait_for(0s), std::future_status::timeout);
    release.set_value();
    auto r = slow.get();
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->body, "slow");
    server.stop();
}

TEST(Server, BodiesAreReadUpToTheRoutesLimit) {
    panel::Routes routes;
    routes.add("/echo", [](const panel::Request& req) {
        return panel::plainText(req.bodyTooLarge ? "too large" : "[" + req.body + "]");
    }, 10);
    panel::Server server(std::move(routes));
    ASSERT_TRUE(server.listen("127.0.0.1:0"));
    server.start();
    struct {
        std::string body, want;
    } cases[] = {{"", "[]"}, {"0123456789", "[0123456789]"}, {"0123456789A", "too large"},
                 {std::string(1 << 20, 'x'), "too large"}};
    for (const auto& c : cases) {
        auto r = get(server, "/echo", "POST", c.body);
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(r->body, c.want);
    }
    server.stop();
}

TEST(Server, ListenErrorsNameTheAddress) {
    panel::Server first(panel::Routes{});
    ASSERT_TRUE(first.listen("127.0.0.1:0"));
    const std::string taken = first.address();
    panel::Server second(panel::Routes{});
    auto st = second.listen(taken);
    ASSERT_FALSE(st);
    // The reason is the system's own text ("address already in use" on Linux).
    const std::string head = "listen tcp " + taken + ": bind: ";
    EXPECT_EQ(st.error().rfind(head, 0), 0u) << st.error();
    EXPECT_NE(st.error(), head + "success");

    auto missing = second.listen("127.0.0.1");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "listen tcp: address 127.0.0.1: missing port in address");
}

TEST(Server, AFailingHandlerGivesStatus500AndTheServerGoesOn) {
    panel::Routes routes;
    routes.add("/boom", [](const panel::Request&) -> panel::Reply {
        throw std::runtime_error("broken");
    });
    routes.add("/", [](const panel::Request&) { return panel::plainText("fine"); });
    panel::Server server(std::move(routes));
    ASSERT_TRUE(server.listen("127.0.0.1:0"));
    server.start();
    auto r = get(server, "/boom");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 500);
    EXPECT_EQ(r->body, "broken\n");
    EXPECT_EQ(get(server, "/")->body, "fine");
    server.stop();
}

}  // namespace
