// The HTTP client against a scripted server on loopback: what goes on the wire, the reply
// forms a server may use, the body cap, the time limit and the error texts.
#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <atomic>
#include <chrono>
#include <future>
#include <istream>
#include <mutex>
#include <thread>
#include <vector>

#include "util/http.h"

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

// Accepts one connection, reads one request, then answers with `reply` (raw bytes) after
// `delay`, or holds the connection open without answering until stopped.
class scriptedServer {
public:
    // The server thread reads these settings without a lock, so a test fills them in before
    // start(). Starting the thread is what makes them visible to it.
    std::string reply;
    std::chrono::milliseconds delay{0};
    bool answer = true;
    // When false, the socket is shut down right after the reply, which the client sees as the end
    // of the stream. A test of the time limit inside a body needs true, or it would get an EOF
    // error instead.
    bool holdAfterReply = false;  // keep the connection open after writing the reply

    // Port 0 lets the system pick a free port. The acceptor listens as soon as it is built, so
    // url() works before start(), and a client that connects before accept() runs waits in the
    // queue.
    scriptedServer() : acceptor_(ioc_, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)) {}
    ~scriptedServer() {
        // The signal must come before the join: the thread may be waiting on stopped_, and joining
        // first would block forever. The signal does not reach a pending accept(), so a started
        // server needs one client connection before it is destroyed.
        stop_.set_value();
        if (thread_.joinable()) thread_.join();
    }

    std::string url(const std::string& target) const {
        return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + target;
    }
    std::string hostPort() const { return "127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }

    // Handles a single exchange and may be called once per server, since request_ can be fulfilled
    // only once.
    void start() {
        thread_ = std::thread([this] {
            tcp::socket s(ioc_);
            acceptor_.accept(s);
            // Calls given ec report a dropped connection there. Thrown instead, the error would
            // leave the thread function and end the whole test program.
            boost::system::error_code ec;
            net::streambuf buf;
            // read_until returns the length of the head including its blank line, but buf may
            // already hold bytes beyond it. Those are the start of the body, so only n bytes are
            // taken out.
            size_t n = net::read_until(s, buf, "\r\n\r\n", ec);
            std::string head(net::buffers_begin(buf.data()), net::buffers_begin(buf.data()) + long(n));
            buf.consume(n);
            size_t len = 0;
            // The match is exact, letter case included; 16 is the length of the searched text.
            // stoul stops at the line's CR, so "Content-Length: 7" gives 7. A request without the
            // header, such as a plain GET, counts as having no body.
            auto cl = head.find("Content-Length: ");
            if (cl != std::string::npos) len = std::stoul(head.substr(cl + 16));
            // Asks only for what is still missing: with a body of 7 bytes of which 3 came along
            // with the head, it reads 4. Waiting for all 7 again would hang.
            if (buf.size() < len) net::read(s, buf, net::transfer_exactly(len - buf.size()), ec);
            std::string body(net::buffers_begin(buf.data()), net::buffers_end(buf.data()));
            // Handed over before any answer is sent, so request() returns even when the server
            // stays silent.
            request_.set_value(head + body);
            if (!answer) {
                // Keeps s alive, and with it the connection, until the destructor runs. Returning
                // destroys s and closes it.
                stopped_.wait();
                return;
            }
            // One wait serves both as the delay and as the stop check: it times out in the normal
            // case and is ready early only when the destructor has signalled. With a delay of zero
            // it goes straight on to the reply.
            if (stopped_.wait_for(delay) == std::future_status::ready) return;
            // The client may hang up before everything is written, for instance once it has
            // reached its body cap; that error stays in ec and is ignored.
            net::write(s, net::buffer(reply), ec);
            if (holdAfterReply) stopped_.wait();
            // For a reply without a length or chunks this is what marks the end of the body.
            s.shutdown(tcp::socket::shutdown_both, ec);
        });
    }

    // The request as received: head and body.
    std::string request() { return requestFuture_.get(); }

private:
    // Never run: the server uses blocking calls only. It is declared before the acceptor because
    // the acceptor is built on it and must be destroyed first.
    net::io_context ioc_;
    tcp::acceptor acceptor_;
    std::thread thread_;
    std::promise<std::string> request_;
    // Taken from request_, so it has to be declared after it. A future gives up its value once,
    // which limits request() to one call per server.
    std::future<std::string> requestFuture_ = request_.get_future();
    std::promise<void> stop_;
    // The signal stays set, so a wait that begins after set_value() returns at once and no wake-up
    // can be missed.
    std::shared_future<void> stopped_ = stop_.get_future().share();
};

// Sends with the request's default method, which the tests expect to be GET. The cap of 64 MiB is
// far above the replies used here, and the 3 seconds make a stuck exchange fail instead of
// stalling the run.
util::Result<util::http::Reply> get(const std::string& url, size_t maxBody = 64u << 20,
                                    std::chrono::milliseconds limit = std::chrono::seconds(3)) {
    util::http::Request r;
    r.url = url;
    r.maxBody = maxBody;
    r.limit = limit;
    return util::http::send(r);
}

TEST(HttpClient, GetWithLength) {
    scriptedServer srv;
    srv.reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Thing: a b\r\nContent-Length: 11\r\n\r\n{\"a\":\"xyz\"}";
    srv.start();
    auto r = get(srv.url("/data.json?x=1"));
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "{\"a\":\"xyz\"}");
    bool found = false;
    // && binds tighter than |=, so a header counts only if name and value both match. The value
    // must lose the space after the colon but keep the one inside "a b".
    for (const auto& [k, v] : r->headers) found |= k == "X-Thing" && v == "a b";
    EXPECT_TRUE(found);
    std::string req = srv.request();
    EXPECT_TRUE(req.starts_with("GET /data.json?x=1 HTTP/1.1\r\n")) << req;
    // The port belongs in the Host header here because it is not the default one for http.
    EXPECT_NE(req.find("\r\nHost: " + srv.hostPort() + "\r\n"), std::string::npos) << req;
}

TEST(HttpClient, ReplyForms) {
    // The body's end is found in four ways: by chunk sizes (5 + 6 bytes give "hello world"), by
    // the connection closing, by Content-Length, and from status 204, which has no body even
    // without a length. The 500 also shows that an error status still delivers its body.
    const std::pair<const char*, const char*> cases[] = {
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n", "hello world"},
        {"HTTP/1.0 200 OK\r\n\r\nuntil the end", "until the end"},
        {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 4\r\n\r\noops", "oops"},
        {"HTTP/1.1 204 No Content\r\n\r\n", ""},
    };
    for (const auto& [reply, body] : cases) {
        // Each server accepts a single connection, so every case needs its own.
        scriptedServer srv;
        srv.reply = reply;
        srv.start();
        auto r = get(srv.url("/"));
        ASSERT_TRUE(r.has_value()) << reply << ": " << r.error();
        EXPECT_EQ(r->body, body) << reply;
    }
}

TEST(HttpClient, StatusIsPassedOn) {
    scriptedServer srv;
    srv.reply = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n";
    srv.start();
    auto r = get(srv.url("/x"));
    ASSERT_TRUE(r.has_value());
    // An error status is a successful exchange for the client: the Result holds a reply, and
    // judging the status is left to the caller.
    EXPECT_EQ(r->status, 404);
}

TEST(HttpClient, BodyIsCutAtTheCap) {
    // The first framing announces the length; the second is just the blank line that ends the
    // head, so the body runs until the connection closes. Both must stop at 1000 of the 100000
    // bytes and count as success, not as an error.
    for (const char* framing : {"Content-Length: 100000\r\n\r\n", "\r\n"}) {
        scriptedServer srv;
        srv.reply = std::string("HTTP/1.1 200 OK\r\n") + framing + std::string(100000, 'x');
        srv.start();
        auto r = get(srv.url("/big"), 1000);
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_EQ(r->body, std::string(1000, 'x'));
    }
}

TEST(HttpClient, PostSendsBodyAndType) {
    scriptedServer srv;
    srv.reply = "HTTP/1.1 200 OK\r\nContent-Length: 15\r\n\r\n{\"result\":\"ok\"}";
    srv.start();
    util::http::Request req;
    req.method = "POST";
    // The escapes must arrive as written: decoding %2F to a slash, or escaping its percent sign
    // again, would change the id the server sees.
    req.url = srv.url("/Sensor?action=Set&id=%2Flpc%2Fx&value=40");
    req.contentType = "text/plain";
    req.headers = {{"X-Extra", "1"}};
    auto r = util::http::send(req);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->body, "{\"result\":\"ok\"}");
    std::string got = srv.request();
    EXPECT_TRUE(got.starts_with("POST /Sensor?action=Set&id=%2Flpc%2Fx&value=40 HTTP/1.1\r\n")) << got;
    EXPECT_NE(got.find("\r\nContent-Type: text/plain\r\n"), std::string::npos) << got;
    // The body is empty, yet a POST states a length of 0 so that the server knows not to wait for
    // one.
    EXPECT_NE(got.find("\r\nContent-Length: 0\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find("\r\nX-Extra: 1\r\n"), std::string::npos) << got;

    scriptedServer srv2;
    srv2.reply = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    srv2.start();
    // Reuses the same request with its method, type and extra header; only the address and the
    // body change.
    req.url = srv2.url("/p");
    req.body = "payload";
    ASSERT_TRUE(util::http::send(req).has_value());
    got = srv2.request();
    // ends_with proves both that the body follows the blank line directly and that nothing is sent
    // after it.
    EXPECT_TRUE(got.ends_with("\r\n\r\npayload")) << got;
}

TEST(HttpClient, TimeLimitCoversTheWholeExchange) {
    scriptedServer silent;
    silent.answer = false;
    silent.start();
    auto t0 = std::chrono::steady_clock::now();
    // The server accepts and reads the request but never answers, so the limit runs out while
    // waiting for the head. The error text names that phase, and the second half of the test
    // expects the other one.
    auto r = get(silent.url("/data.json"), 1 << 20, std::chrono::milliseconds(300));
    auto took = std::chrono::steady_clock::now() - t0;
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Get \"" + silent.url("/data.json") +
                             "\": context deadline exceeded (Client.Timeout exceeded while awaiting headers)");
    // Wide enough for a slow machine, yet below the 3 seconds that get() uses by default, so a
    // limit that was not passed on would show.
    EXPECT_LT(took, std::chrono::seconds(2));

    // Headers in time, the rest of the body never comes.
    scriptedServer slowBody;
    slowBody.reply = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12345";
    // Sends 5 of the 10 announced bytes and stays connected. Without the hold the close would end
    // the wait, and the outcome would be that of CutShortBody.
    slowBody.holdAfterReply = true;
    slowBody.start();
    auto r2 = get(slowBody.url("/"), 1 << 20, std::chrono::milliseconds(300));
    ASSERT_FALSE(r2.has_value());
    EXPECT_EQ(r2.error(), "Get \"" + slowBody.url("/") +
                              "\": context deadline exceeded (Client.Timeout or context cancellation while reading body)");
}

TEST(HttpClient, CutShortBody) {
    scriptedServer srv;
    srv.reply = "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12345";
    srv.start();
    auto r = get(srv.url("/"));
    ASSERT_FALSE(r.has_value());
    // The 5 bytes that did arrive are not handed over as a body: a reply shorter than its
    // Content-Length is an error.
    EXPECT_EQ(r.error(), "Get \"" + srv.url("/") + "\": unexpected EOF");
}

TEST(HttpClient, ClosedWithoutReply) {
    scriptedServer srv;
    srv.reply = "";
    srv.start();
    auto r = get(srv.url("/data.json"));
    ASSERT_FALSE(r.has_value());
    // Plain "EOF" means the connection ended before any byte of a reply; "unexpected EOF" is kept
    // for one that broke off midway.
    EXPECT_EQ(r.error(), "Get \"" + srv.url("/data.json") + "\": EOF");
}

TEST(HttpClient, ConnectionRefused) {
    std::string port;
    {
        net::io_context ioc;
        // Borrows a free port and gives it back when the block ends and closes the acceptor, so
        // that nothing listens there when the request is made.
        tcp::acceptor a(ioc, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
        port = std::to_string(a.local_endpoint().port());
    }
    std::string url = "http://127.0.0.1:" + port + "/data.json";
    auto r = get(url);
    ASSERT_FALSE(r.has_value());
    // Only the start is compared, because the rest is the reason for the failed connect.
    EXPECT_TRUE(r.error().starts_with("Get \"" + url + "\": dial tcp 127.0.0.1:" + port + ": connect: ")) << r.error();
}

TEST(HttpClient, AddressErrors) {
    // No server is started: the address itself decides these errors. A text without a scheme is
    // reported as having the empty scheme, and a port must be all digits.
    const std::pair<const char*, const char*> cases[] = {
        {"ftp://host/x", "Get \"ftp://host/x\": unsupported protocol scheme \"ftp\""},
        {"data.json", "Get \"data.json\": unsupported protocol scheme \"\""},
        {"http:///data.json", "Get \"http:///data.json\": http: no Host in request URL"},
        {"http://host:8x/", "Get \"http://host:8x/\": invalid port \":8x\" after host"},
    };
    for (const auto& [url, err] : cases) {
        auto r = get(url);
        ASSERT_FALSE(r.has_value()) << url;
        EXPECT_EQ(r.error(), err);
    }
    util::http::Request post;
    post.method = "POST";
    post.url = "gopher://x";
    // The error opens with the method in title case, so POST becomes "Post".
    EXPECT_EQ(util::http::send(post).error(), "Post \"gopher://x\": unsupported protocol scheme \"gopher\"");
}

TEST(HttpClient, ParseUrl) {
    struct urlCase {
        const char* url;
        const char *scheme, *host, *port, *target;
    };
    // The scheme comes out in lower case, a port that is not given stays empty, and a target
    // always starts with a slash, so "?x=1" becomes "/?x=1". The login part and the fragment are
    // dropped, and an IPv6 host loses its brackets.
    const urlCase cases[] = {
        {"http://localhost:8085/data.json", "http", "localhost", "8085", "/data.json"},
        {"HTTP://127.0.0.1", "http", "127.0.0.1", "", "/"},
        {"http://127.0.0.1:8085?x=1", "http", "127.0.0.1", "8085", "/?x=1"},
        {"http://user:pw@host/a/b?c=d#frag", "http", "host", "", "/a/b?c=d"},
        {"http://[::1]:8085/data.json", "http", "::1", "8085", "/data.json"},
    };
    for (const auto& c : cases) {
        auto u = util::http::parseUrl(c.url);
        ASSERT_TRUE(u.has_value()) << c.url;
        EXPECT_EQ(u->scheme, c.scheme) << c.url;
        EXPECT_EQ(u->host, c.host) << c.url;
        EXPECT_EQ(u->port, c.port) << c.url;
        EXPECT_EQ(u->target, c.target) << c.url;
    }
}

}  // namespace

namespace {

// Serves one connection at a time and any number of requests on each; the n-th request gets
// the n-th answer. Records on which connection (counted from 1) each request arrived.
class keptServer {
public:
    struct answer {
        std::string bytes;
        // The bytes need not announce the close, which is how a connection that ends without
        // warning is produced.
        bool closeAfter = false;  // the server closes the connection after this answer
    };

    explicit keptServer(std::vector<answer> answers)
        : answers_(std::move(answers)), acceptor_(ioc_, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0)) {
        // Started in the body rather than the initializer list, because serve() uses members
        // declared after thread_ that would not exist yet.
        thread_ = std::thread([this] { serve(); });
    }
    ~keptServer() {
        // Set before the connect below, so that the accept it wakes finds the flag and returns. A
        // thread waiting for another request on an open connection is not woken by this; it ends
        // when the client closes or the answers are used up.
        stopping_ = true;
        // Wakes a pending accept.
        boost::system::error_code ec;
        tcp::socket poke(ioc_);
        poke.connect(acceptor_.local_endpoint(), ec);
        thread_.join();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + "/data.json"; }
    std::vector<int> connectionOfEachRequest() {
        std::lock_guard lock(mu_);
        return seen_;
    }

private:
    void serve() {
        // Counts across connections: a client that reconnects gets the next answer, not the first
        // one again.
        size_t next = 0;
        for (int conn = 1; !stopping_ && next < answers_.size(); ++conn) {
            tcp::socket s(ioc_);
            boost::system::error_code ec;
            acceptor_.accept(s, ec);
            // Checked again after the accept so that the destructor's own connection is not
            // served.
            if (ec || stopping_) return;
            net::streambuf buf;
            while (next < answers_.size()) {
                size_t n = net::read_until(s, buf, "\r\n\r\n", ec);
                if (ec) break;
                // Only the head is taken out, so this server is for requests without a body; body
                // bytes would be read as the start of the next head.
                buf.consume(n);
                {
                    // Recorded before the answer is written, so a client that has its reply can
                    // rely on the list already including that request.
                    std::lock_guard lock(mu_);
                    seen_.push_back(conn);
                }
                const answer& a = answers_[next++];
                net::write(s, net::buffer(a.bytes), ec);
                if (ec || a.closeAfter) break;
            }
            s.close(ec);
        }
    }

    std::vector<answer> answers_;
    net::io_context ioc_;
    tcp::acceptor acceptor_;
    std::thread thread_;
    std::atomic<bool> stopping_{false};
    std::mutex mu_;
    std::vector<int> seen_;
};

// `extra` holds whole header lines, each with its own line end: ok("a", "Connection: close\r\n")
// puts that line before "Content-Length: 1".
keptServer::answer ok(const std::string& body, const std::string& extra = "") {
    return {"HTTP/1.1 200 OK\r\n" + extra + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body};
}

// Three GETs on one kept connection: when the connection carries the next request, and that
// every request still gets its own answer whatever the server did to the connection.
TEST(HttpConnection, KeepsTheConnectionUntilTheServerOrAnErrorEndsIt) {
    struct keepCase {
        const char* name;
        std::vector<keptServer::answer> answers;
        std::vector<std::string> outcomes;  // body, or "error: " and the cause
        // The connection each request arrived on: {1, 2, 2} means the second request opened a new
        // connection and the third reused it.
        std::vector<int> connections;
    };
    const std::string big(100000, 'x');
    const std::vector<keepCase> cases = {
        // Bodies of every size class: a short one, one that outgrows the first storage, a large one.
        {"kept", {ok("a"), ok(std::string(20, 'b')), ok(big)}, {"a", std::string(20, 'b'), std::string(1000, 'x')}, {1, 1, 1}},
        {"server asks to close", {{ok("a", "Connection: close\r\n").bytes, true}, ok("b"), ok("c")}, {"a", "b", "c"}, {1, 2, 2}},
        {"HTTP/1.0 reply", {{"HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\na", true}, ok("b"), ok("c")}, {"a", "b", "c"}, {1, 2, 2}},
        // The server ends an idle connection without telling: the next GET goes out once more.
        {"closed while idle", {{ok("a").bytes, true}, ok("b"), ok("c")}, {"a", "b", "c"}, {1, 2, 2}},
        {"reply cut short", {{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12345", true}, ok("b"), ok("c")},
         {"error: unexpected EOF", "b", "c"}, {1, 2, 2}},
        {"body over the cap", {ok(big), ok("b"), ok("c")}, {std::string(1000, 'x'), "b", "c"}, {1, 2, 2}},
    };
    for (const auto& c : cases) {
        keptServer srv(c.answers);
        util::http::Connection conn;
        util::http::Request req;
        req.url = srv.url();
        // The cap is what separates two cases: a body of 100000 bytes is cut to 1000, and the
        // unread rest makes the connection unusable for the next reply, hence {1, 2, 2} when the
        // big body comes first.
        req.maxBody = 1000;
        // Shared by all three requests, so text left over from an earlier, longer body would show
        // up in the next one.
        util::http::Reply reply;
        for (size_t i = 0; i < c.outcomes.size(); ++i) {
            auto st = conn.send(req, reply);
            const std::string prefix = "Get \"" + req.url + "\": ";
            // Cuts off the prefix with the address, whose port changes from run to run, and leaves
            // only the cause to compare.
            EXPECT_EQ(st ? reply.body : "error: " + st.error().substr(prefix.size()), c.outcomes[i]) << c.name << " #" << i;
        }
        EXPECT_EQ(srv.connectionOfEachRequest(), c.connections) << c.name;
    }
}

// A POST is not sent twice: the server may have acted on it before the connection broke.
TEST(HttpConnection, APostOnAConnectionClosedMeanwhileFailsAndIsNotRepeated) {
    // The second answer is meant for the last GET. Had the POST been sent again on a new
    // connection, it would have used that answer up.
    keptServer srv({{ok("a").bytes, true}, ok("b")});
    util::http::Connection conn;
    util::http::Request req;
    req.url = srv.url();
    util::http::Reply reply;
    ASSERT_TRUE(conn.send(req, reply));
    req.method = "POST";
    EXPECT_FALSE(conn.send(req, reply));
    // Still one entry: the failed POST never reached the server as a request.
    EXPECT_EQ(srv.connectionOfEachRequest(), std::vector<int>{1});
    req.method = "GET";
    // The failure must not spoil the Connection object: the next request opens a second connection
    // by itself.
    ASSERT_TRUE(conn.send(req, reply));
    EXPECT_EQ(reply.body, "b");
    EXPECT_EQ(srv.connectionOfEachRequest(), (std::vector<int>{1, 2}));
}

}  // namespace
