// The HTTP server on real loopback sockets, driven by the program's own HTTP client.
#include "panel/server.h"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <atomic>
#include <future>
#include <thread>

#include "util/http.h"

namespace {

using namespace std::chrono_literals;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// A client that sends exactly the bytes a test gives, as a misbehaving program would.
class rawClient {
public:
    explicit rawClient(const panel::Server& s) {
        std::string a = s.address();
        size_t colon = a.rfind(':');
        sock_.connect({net::ip::make_address(a.substr(0, colon)), (unsigned short)std::stoi(a.substr(colon + 1))});
    }
    // False once the server has closed the connection.
    bool send(const std::string& bytes) {
        boost::system::error_code ec;
        net::write(sock_, net::buffer(bytes), ec);
        return !ec;
    }
    // Everything the server sends until it closes the connection. A connection still open after
    // `guard` gives "<open>".
    std::string untilClosed(std::chrono::seconds guard = 20s) {
        std::string got;
        bool closed = false;
        net::async_read(sock_, net::dynamic_buffer(got),
                        [&](boost::system::error_code, size_t) { closed = true; });
        ioc_.restart();
        ioc_.run_for(guard);
        if (!closed) {
            sock_.cancel();
            ioc_.restart();
            ioc_.run();
            return "<open>";
        }
        return got;
    }
    // One reply's head and body when it carries Content-Length.
    std::string reply() {
        std::string got;
        boost::system::error_code ec;
        size_t head = net::read_until(sock_, net::dynamic_buffer(got), "\r\n\r\n", ec);
        if (ec) return got;
        size_t at = got.find("Content-Length: ");
        size_t length = at == std::string::npos ? 0 : std::stoul(got.substr(at + 16));
        if (got.size() < head + length)
            net::read(sock_, net::dynamic_buffer(got), net::transfer_exactly(head + length - got.size()), ec);
        return got;
    }

private:
    net::io_context ioc_;
    tcp::socket sock_{ioc_};
};

std::string status(const std::string& reply) { return reply.substr(0, reply.find("\r\n")); }

struct running {
    panel::Server server;
    running(panel::Routes routes, panel::ServerLimits limits = {}) : server(std::move(routes), limits) {
        EXPECT_TRUE(server.listen("127.0.0.1:0"));
        server.start();
    }
    ~running() { server.stop(); }
    std::string host() const { return "Host: " + server.address() + "\r\n"; }
};

panel::Routes echoRoutes() {
    panel::Routes routes;
    routes.add("/echo", [](const panel::Request& req) {
        return panel::plainText(req.bodyTooLarge ? "too large" : "[" + req.body + "]");
    }, 10);
    routes.add("/first", [](const panel::Request& req) { return panel::plainText("[" + req.body + "]"); }, 10,
               panel::BodyMode::keepFirst);
    routes.add("/", [](const panel::Request&) { return panel::plainText("fine"); });
    return routes;
}

util::Result<util::http::Reply> get(const panel::Server& s, const std::string& path,
                                    std::string method = "GET", std::string body = "") {
    util::http::Request req;
    req.method = std::move(method);
    req.url = "http://" + s.address() + path;
    req.body = std::move(body);
    req.limit = 10s;
    return util::http::send(req);
}

// A reply's body, or why there was none (a failed request shows as a failed comparison).
std::string bodyOf(const util::Result<util::http::Reply>& r) { return r ? r->body : "no reply: " + r.error(); }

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

// A body over the route's limit costs nothing: the reply comes before a byte of it is sent, and
// a refused request is not read at all.
TEST(Server, OverlongAndRefusedRequestsAreAnsweredUnread) {
    running r(echoRoutes(), {.lingerTime = 200ms});
    struct {
        std::string head, want;
    } cases[] = {
        {"POST /echo HTTP/1.1\r\n" + r.host() + "Content-Length: 1000000000\r\n\r\n", "too large"},
        {"POST /echo HTTP/1.1\r\nHost: evil.example\r\nContent-Length: 1000000000\r\n\r\n", "forbidden\n"},
        {"POST /echo HTTP/1.1\r\n" + r.host() + "Origin: http://evil.example\r\nContent-Length: 1000000000\r\n"
         "Expect: 100-continue\r\n\r\n", "forbidden\n"},
    };
    for (const auto& c : cases) {
        rawClient client(r.server);
        ASSERT_TRUE(client.send(c.head));
        std::string reply = client.reply();
        EXPECT_TRUE(reply.ends_with("\r\n\r\n" + c.want)) << reply;
        EXPECT_NE(reply.find("Connection: close"), std::string::npos) << reply;
        EXPECT_EQ(client.untilClosed(), "");
    }
}

// A route that reads only the start of a body gets it, however long the body; the rest is
// dropped as it comes and the connection goes on. Past the discard limit it is closed unread.
TEST(Server, KeepFirstBodiesTakeTheStartAndDropTheRest) {
    running r(echoRoutes());
    rawClient client(r.server);
    std::string body = "0123456789" + std::string(200000, 'x');
    ASSERT_TRUE(client.send("POST /first HTTP/1.1\r\n" + r.host() + "Content-Length: " +
                            std::to_string(body.size()) + "\r\n\r\n" + body));
    EXPECT_TRUE(client.reply().ends_with("[0123456789]"));
    ASSERT_TRUE(client.send("POST /first HTTP/1.1\r\n" + r.host() +
                            "Transfer-Encoding: chunked\r\n\r\n5\r\nabcde\r\n8\r\nfghijklm\r\n0\r\n\r\n"));
    EXPECT_TRUE(client.reply().ends_with("[abcdefghij]"));

    rawClient huge(r.server);
    ASSERT_TRUE(huge.send("POST /first HTTP/1.1\r\n" + r.host() + "Content-Length: " +
                          std::to_string(panel::discardLimit + 1) + "\r\n\r\n"));
    EXPECT_EQ(huge.untilClosed(), "");
}

// Trailer fields of a chunked body count against the header limit; an overlong one is a bad
// request, never the end of the server.
TEST(Server, ChunkedTrailersCountAgainstTheHeaderLimit) {
    running r(echoRoutes(), {.headerLimit = 4096});
    const std::pair<size_t, const char*> cases[] = {
        {1000, "HTTP/1.1 200 OK"}, {5000, "HTTP/1.1 400 Bad Request"}, {70000, "HTTP/1.1 400 Bad Request"}};
    for (auto [size, want] : cases) {
        rawClient client(r.server);
        client.send("POST /echo HTTP/1.1\r\n" + r.host() + "Transfer-Encoding: chunked\r\n\r\n"
                    "2\r\n{}\r\n0\r\nX-Trailer: " + std::string(size, 'a') + "\r\n\r\n");
        EXPECT_EQ(status(client.reply()), want) << size;
    }
    EXPECT_EQ(get(r.server, "/")->body, "fine");
}

// Clients that send nothing, or a header byte by byte, are closed: after the idle time between
// reads, and after the header time however steadily they trickle.
TEST(Server, StalledAndSlowClientsAreTimedOut) {
    running r(echoRoutes(), {.headerTime = 600ms, .idleTime = 300ms});
    rawClient silent(r.server);
    EXPECT_EQ(silent.untilClosed(), "");

    rawClient kept(r.server);
    ASSERT_TRUE(kept.send("GET / HTTP/1.1\r\n" + r.host() + "\r\n"));
    EXPECT_TRUE(kept.reply().ends_with("fine"));
    EXPECT_EQ(kept.untilClosed(), "");  // idle after its reply

    rawClient trickle(r.server);
    bool open = trickle.send("GET / HTTP/1.1\r\n" + r.host());
    for (int i = 0; i < 100 && open; ++i) {
        std::this_thread::sleep_for(100ms);  // well within the idle time
        open = trickle.send("X-Slow: " + std::to_string(i) + "\r\n");
    }
    if (open) {
        EXPECT_EQ(trickle.untilClosed(1s), "");
    }
}

// With every place taken, a new client is still served: the connection idle for longest makes
// room. Only when every connection runs a request is a new one turned away.
TEST(Server, ConnectionsAreCappedAndIdleOnesMakeRoom) {
    std::promise<void> release;
    auto released = release.get_future().share();
    std::atomic<int> entered{0};
    panel::Routes routes = echoRoutes();
    routes.add("/slow", [released, &entered](const panel::Request&) {
        ++entered;
        released.wait();
        return panel::plainText("slow");
    });
    running r(std::move(routes), {.maxConnections = 4});
    auto ask = [&](rawClient& c) {
        return c.send("GET / HTTP/1.1\r\n" + r.host() + "\r\n") && c.reply().ends_with("fine");
    };
    std::vector<std::unique_ptr<rawClient>> idle;
    for (int i = 0; i < 4; ++i) idle.push_back(std::make_unique<rawClient>(r.server));
    std::this_thread::sleep_for(100ms);  // let the server take them in, in this order
    EXPECT_EQ(bodyOf(get(r.server, "/")), "fine");
    EXPECT_EQ(idle[0]->untilClosed(), "");  // it waited longest
    EXPECT_TRUE(ask(*idle[1]));             // a request makes it the latest again
    idle.push_back(std::make_unique<rawClient>(r.server));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(bodyOf(get(r.server, "/")), "fine");
    EXPECT_EQ(idle[2]->untilClosed(), "");
    for (int i : {1, 3, 4}) EXPECT_TRUE(ask(*idle[i])) << i;
    idle.clear();

    std::vector<std::future<util::Result<util::http::Reply>>> busy;
    for (int i = 0; i < 4; ++i) busy.push_back(std::async(std::launch::async, [&] { return get(r.server, "/slow"); }));
    // Every place busy, not one still waiting for its request (which would make room).
    for (int i = 0; i < 1000 && entered < 4; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(entered, 4);
    rawClient turnedAway(r.server);
    EXPECT_EQ(turnedAway.untilClosed(), "");
    release.set_value();
    for (auto& b : busy) EXPECT_EQ(bodyOf(b.get()), "slow");
    EXPECT_EQ(bodyOf(get(r.server, "/")), "fine");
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
    auto outside = second.listen("0.0.0.0:0");
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error(), "listen tcp 0.0.0.0:0: not a loopback address");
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
