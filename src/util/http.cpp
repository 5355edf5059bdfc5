#include "util/http.h"

#include <algorithm>
#include <optional>
#include <tuple>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>

namespace util::http {
namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;
using boost::system::error_code;

constexpr auto tuple = net::as_tuple(net::use_awaitable);

// "GET" reads "Get" in messages, as the familiar client errors have it.
std::string opName(std::string_view method) {
    std::string s(method);
    for (size_t i = 1; i < s.size(); ++i)
        if (s[i] >= 'A' && s[i] <= 'Z') s[i] = char(s[i] - 'A' + 'a');
    return s;
}

// System messages start lower-case like every other error text; acronyms stay as they are.
std::string lowerFirst(std::string s) {
    if (s.size() >= 2 && s[0] >= 'A' && s[0] <= 'Z' && !(s[1] >= 'A' && s[1] <= 'Z'))
        s[0] = char(s[0] - 'A' + 'a');
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.' || s.back() == ' '))
        s.pop_back();
    return s;
}

std::string hostPort(const std::string& host, const std::string& port) {
    std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return h + ":" + port;
}

// Why a request could not be made or answered, without the method and address in front.
std::string readError(const error_code& ec) {
    if (ec == bhttp::error::end_of_stream || ec == net::error::eof) return "EOF";
    if (ec == bhttp::error::partial_message) return "unexpected EOF";
    return lowerFirst(ec.message());
}

// A kept connection the server closed while it was idle fails before any byte of the reply.
bool closedWhileIdle(const error_code& ec) {
    return ec == bhttp::error::end_of_stream || ec == net::error::eof ||
           ec == net::error::connection_reset || ec == net::error::broken_pipe ||
           ec == net::error::connection_aborted;
}

}  // namespace

struct Connection::impl {
    net::io_context ioc;
    tcp::resolver resolver{ioc};  // its lookup thread starts once, at the first name lookup
    tcp::socket socket{ioc};
    net::steady_timer deadline{ioc};
    beast::flat_buffer buf;  // bytes read from the socket, kept with the connection
    std::string host, port;  // where the open connection goes
    bool open = false;
    bool keepAlive = true;

    void close() {
        error_code ignored;
        if (socket.is_open()) {
            socket.shutdown(tcp::socket::shutdown_both, ignored);
            socket.close(ignored);
        }
        buf.clear();
        open = false;
    }
};

namespace {

using impl = Connection::impl;
using replyParser = bhttp::response_parser<bhttp::buffer_body>;

struct exchange {
    const Request& req;
    const UrlParts& url;
    Reply& reply;
    std::string error;  // the cause, without the method and address in front
    bool timedOut = false;
    bool headerDone = false;
    bool complete = false;  // the whole reply is in, whatever happens to the socket after
    bool keep = false;      // the connection may carry the next exchange
};

net::awaitable<bool> dial(impl& c, exchange& x, const std::string& port) {
    tcp::endpoint tried;
    error_code cerr;
    error_code notLiteral;
    const auto literal = net::ip::make_address(x.url.host, notLiteral);
    const unsigned long portNum = port.size() <= 5 ? std::stoul(port) : 65536;
    if (!notLiteral && portNum <= 65535) {
        // An address needs no lookup.
        tried = tcp::endpoint(literal, static_cast<unsigned short>(portNum));
        std::tie(cerr) = co_await c.socket.async_connect(tried, tuple);
    } else {
        auto [rerr, results] = co_await c.resolver.async_resolve(x.url.host, port, tuple);
        if (rerr) {
            x.error = "dial tcp: lookup " + x.url.host + ": " + lowerFirst(rerr.message());
            co_return false;
        }
        auto [err, ep] = co_await net::async_connect(
            c.socket, results,
            [&](const error_code&, const tcp::endpoint& next) {
                tried = next;
                return true;
            },
            tuple);
        cerr = err;
    }
    if (cerr) {
        std::string addr = tried.address().is_v6() ? "[" + tried.address().to_string() + "]"
                                                   : tried.address().to_string();
        x.error = "dial tcp " + addr + ":" + std::to_string(tried.port()) + ": connect: " +
                  lowerFirst(cerr.message());
        co_return false;
    }
    c.host = x.url.host;
    c.port = port;
    c.open = true;
    co_return true;
}

// Sends the request and reads the reply's header into `parser`.
net::awaitable<error_code> ask(impl& c, exchange& x, replyParser& parser) {
    bhttp::request<bhttp::string_body> msg;
    bhttp::verb verb = bhttp::string_to_verb(x.req.method);
    if (verb == bhttp::verb::unknown) msg.method_string(x.req.method);
    else msg.method(verb);
    msg.target(x.url.target);
    msg.version(11);
    msg.set(bhttp::field::host, x.url.port.empty() ? x.url.host : hostPort(x.url.host, x.url.port));
    msg.set(bhttp::field::user_agent, "ZentrovaHelmsdeck");
    if (!c.keepAlive) msg.set(bhttp::field::connection, "close");
    if (!x.req.contentType.empty()) msg.set(bhttp::field::content_type, x.req.contentType);
    for (const auto& [name, value] : x.req.headers) msg.set(name, value);
    msg.body() = x.req.body;
    msg.prepare_payload();

    auto [werr, wn] = co_await bhttp::async_write(c.socket, msg, tuple);
    if (werr) co_return werr;
    parser.body_limit(boost::none);
    parser.header_limit(64 * 1024);
    parser.skip(x.req.method == "HEAD");  // the reply to HEAD has no body, whatever it says
    auto [herr, hn] = co_await bhttp::async_read_header(c.socket, c.buf, parser, tuple);
    co_return herr;
}

net::awaitable<void> run(impl& c, exchange& x) {
    const std::string port = x.url.port.empty() ? "80" : x.url.port;
    bool reused = c.open && c.host == x.url.host && c.port == port;
    if (!reused) {
        c.close();
        if (!co_await dial(c, x, port)) co_return;
    }
    // Only a request that may be repeated is sent again after a kept connection failed.
    const bool repeatable = x.req.method == "GET" || x.req.method == "HEAD";
    // Socket reads as large as the kernel hands them (the buffer would otherwise start at 512 bytes).
    c.buf.reserve(64 * 1024);
    std::optional<replyParser> parser;
    for (;;) {
        parser.emplace();
        error_code err = co_await ask(c, x, *parser);
        if (!err) break;
        if (reused && repeatable && closedWhileIdle(err)) {
            reused = false;
            c.close();
            if (!co_await dial(c, x, port)) co_return;
            continue;
        }
        x.error = readError(err);
        co_return;
    }
    x.headerDone = true;
    auto& head = parser->get();
    x.reply.status = int(head.result_int());
    for (const auto& field : head) x.reply.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));

    // The body goes straight into the reply's storage, which keeps its size from the last
    // exchange; it is cut at the cap and what lies beyond is never read.
    std::string& body = x.reply.body;
    const size_t cap = x.req.maxBody;
    if (auto length = parser->content_length(); length && !parser->is_done()) {
        // The usual reply: a body of known length, read from the socket in as few reads as
        // the kernel allows, without passing through another buffer.
        const size_t want = size_t(std::min<uint64_t>(*length, cap));
        // (The size is given back as asked: some library versions hand the operation the
        // capacity instead.)
        body.resize_and_overwrite(want, [want](char*, size_t) { return want; });
        const size_t early = net::buffer_copy(net::buffer(body.data(), want), c.buf.data());
        c.buf.consume(early);
        if (early < want) {
            auto [err, n] = co_await net::async_read(c.socket, net::buffer(body.data() + early, want - early), tuple);
            body.resize(early + n);
            if (err) {
                x.error = err == net::error::eof ? "unexpected EOF" : lowerFirst(err.message());
                co_return;
            }
        }
        x.complete = true;
        x.keep = c.keepAlive && want == *length && parser->keep_alive();
        co_return;
    }
    while (!parser->is_done() && body.size() < cap) {
        const size_t used = body.size();
        size_t room = body.capacity() - used;
        if (room == 0) room = std::max<size_t>(16 * 1024, used);
        room = std::min(room, cap - used);
        body.resize_and_overwrite(used + room, [n = used + room](char*, size_t) { return n; });
        parser->get().body().data = body.data() + used;
        parser->get().body().size = room;
        auto [berr, bn] = co_await bhttp::async_read(c.socket, c.buf, *parser, tuple);
        body.resize(used + room - parser->get().body().size);
        if (berr == bhttp::error::need_buffer) continue;
        if (berr) {
            x.error = readError(berr);
            co_return;
        }
    }
    x.complete = true;
    x.keep = c.keepAlive && parser->is_done() && parser->keep_alive();
}

Status exchangeOn(impl& c, const Request& req, Reply& reply) {
    std::string op = opName(req.method) + " \"" + req.url + "\": ";
    auto url = parseUrl(req.url);
    if (!url) return fail(op + url.error());
    if (url->scheme != "http") return fail(op + "unsupported protocol scheme \"" + url->scheme + "\"");
    if (url->host.empty()) return fail(op + "http: no Host in request URL");

    reply.status = 0;
    reply.headers.clear();
    reply.body.clear();
    exchange x{req, *url, reply, {}};
    bool finished = false;
    c.ioc.restart();
    const auto began = std::chrono::steady_clock::now();
    c.deadline.expires_after(req.limit);
    c.deadline.async_wait([&](const error_code& ec) {
        if (ec || finished) return;
        x.timedOut = true;
        c.resolver.cancel();
        error_code ignored;
        c.socket.close(ignored);
    });
    net::co_spawn(c.ioc, run(c, x), [&](std::exception_ptr e) {
        finished = true;
        c.deadline.cancel();
        if (e && x.error.empty()) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& ex) {
                x.error = lowerFirst(ex.what());
            }
        }
    });
    c.ioc.run();
    // A process that was held up past the limit may find the reply and the expired timer ready
    // at once, and read the reply first: the limit holds all the same.
    if (std::chrono::steady_clock::now() - began > req.limit) {
        x.timedOut = true;
        x.complete = false;
    }
    if (!x.keep) c.close();

    if (x.timedOut && !x.complete)
        return fail(op + (x.headerDone ? "context deadline exceeded (Client.Timeout or context cancellation while reading body)"
                                       : "context deadline exceeded (Client.Timeout exceeded while awaiting headers)"));
    if (!x.error.empty()) return fail(op + x.error);
    return {};
}

}  // namespace

Result<UrlParts> parseUrl(std::string_view url) {
    UrlParts u;
    size_t colon = url.find("://");
    if (colon == std::string_view::npos) return fail("unsupported protocol scheme \"\"");
    for (char c : url.substr(0, colon)) u.scheme += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    std::string_view rest = url.substr(colon + 3);
    size_t hash = rest.find('#');
    if (hash != std::string_view::npos) rest = rest.substr(0, hash);
    size_t slash = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, slash);
    u.target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    if (u.target[0] == '?') u.target.insert(0, "/");
    size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority = authority.substr(at + 1);
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        if (close == std::string_view::npos) return fail("missing ']' in host");
        u.host = std::string(authority.substr(1, close - 1));
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return fail("invalid port after host");
            u.port = std::string(after.substr(1));
        }
    } else {
        size_t pc = authority.rfind(':');
        u.host = std::string(authority.substr(0, pc));
        if (pc != std::string_view::npos) u.port = std::string(authority.substr(pc + 1));
    }
    for (char c : u.port)
        if (c < '0' || c > '9') return fail("invalid port \":" + u.port + "\" after host");
    return u;
}

Connection::Connection() : p_(std::make_unique<impl>()) {}
Connection::~Connection() = default;

Status Connection::send(const Request& req, Reply& reply) { return exchangeOn(*p_, req, reply); }

Result<Reply> send(const Request& req) {
    impl c;
    c.keepAlive = false;
    Reply reply;
    if (auto st = exchangeOn(c, req, reply); !st) return fail(st.error());
    return reply;
}

}  // namespace util::http
