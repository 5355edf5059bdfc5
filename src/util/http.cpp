#include "util/http.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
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

struct exchange {
    const Request& req;
    const UrlParts& url;
    Reply reply;
    std::string error;       // the cause, without the method and address in front
    bool timedOut = false;
    bool headerDone = false;
    bool complete = false;  // the whole reply is in, whatever happens to the socket after
};

net::awaitable<void> run(exchange& x, tcp::resolver& resolver, beast::tcp_stream& stream) {
    const std::string port = x.url.port.empty() ? "80" : x.url.port;
    auto [rerr, results] = co_await resolver.async_resolve(x.url.host, port, tuple);
    if (rerr) {
        x.error = "dial tcp: lookup " + x.url.host + ": " + lowerFirst(rerr.message());
        co_return;
    }

    tcp::endpoint tried;
    auto [cerr, ep] = co_await net::async_connect(
        stream.socket(), results,
        [&](const error_code&, const tcp::endpoint& next) {
            tried = next;
            return true;
        },
        tuple);
    if (cerr) {
        std::string addr = tried.address().is_v6() ? "[" + tried.address().to_string() + "]"
                                                   : tried.address().to_string();
        x.error = "dial tcp " + addr + ":" + std::to_string(tried.port()) + ": connect: " +
                  lowerFirst(cerr.message());
        co_return;
    }

    bhttp::request<bhttp::string_body> msg;
    bhttp::verb verb = bhttp::string_to_verb(x.req.method);
    if (verb == bhttp::verb::unknown) msg.method_string(x.req.method);
    else msg.method(verb);
    msg.target(x.url.target);
    msg.version(11);
    msg.set(bhttp::field::host, x.url.port.empty() ? x.url.host : hostPort(x.url.host, x.url.port));
    msg.set(bhttp::field::user_agent, "ZentrovaHelmsdeck");
    msg.set(bhttp::field::connection, "close");
    if (!x.req.contentType.empty()) msg.set(bhttp::field::content_type, x.req.contentType);
    for (const auto& [name, value] : x.req.headers) msg.set(name, value);
    msg.body() = x.req.body;
    msg.prepare_payload();

    auto [werr, wn] = co_await bhttp::async_write(stream, msg, tuple);
    if (werr) {
        x.error = lowerFirst(werr.message());
        co_return;
    }

    beast::flat_buffer buf;
    bhttp::response_parser<bhttp::buffer_body> parser;
    parser.body_limit(boost::none);
    parser.header_limit(64 * 1024);
    auto [herr, hn] = co_await bhttp::async_read_header(stream, buf, parser, tuple);
    if (herr) {
        x.error = herr == bhttp::error::end_of_stream || herr == net::error::eof ? "EOF" : lowerFirst(herr.message());
        co_return;
    }
    x.headerDone = true;
    auto& head = parser.get();
    x.reply.status = int(head.result_int());
    for (const auto& field : head) x.reply.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));

    // The body is read in pieces and cut at the cap; what lies beyond is never read.
    char chunk[16 * 1024];
    while (!parser.is_done() && x.reply.body.size() < x.req.maxBody) {
        parser.get().body().data = chunk;
        parser.get().body().size = sizeof chunk;
        auto [berr, bn] = co_await bhttp::async_read(stream, buf, parser, tuple);
        x.reply.body.append(chunk, sizeof chunk - parser.get().body().size);
        if (berr == bhttp::error::need_buffer) continue;
        if (berr) {
            x.error = berr == bhttp::error::partial_message ? "unexpected EOF" : lowerFirst(berr.message());
            co_return;
        }
    }
    if (x.reply.body.size() > x.req.maxBody) x.reply.body.resize(x.req.maxBody);
    x.complete = true;
    error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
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

Result<Reply> send(const Request& req) {
    std::string op = opName(req.method) + " \"" + req.url + "\": ";
    auto url = parseUrl(req.url);
    if (!url) return fail(op + url.error());
    if (url->scheme != "http") return fail(op + "unsupported protocol scheme \"" + url->scheme + "\"");
    if (url->host.empty()) return fail(op + "http: no Host in request URL");

    net::io_context ioc;
    tcp::resolver resolver(ioc);
    beast::tcp_stream stream(ioc);
    exchange x{req, *url, {}, {}};
    net::steady_timer deadline(ioc, req.limit);
    bool finished = false;
    deadline.async_wait([&](const error_code& ec) {
        if (ec || finished) return;
        x.timedOut = true;
        resolver.cancel();
        error_code ignored;
        stream.socket().close(ignored);
    });
    net::co_spawn(ioc, run(x, resolver, stream), [&](std::exception_ptr e) {
        finished = true;
        deadline.cancel();
        if (e && x.error.empty()) {
            try {
                std::rethrow_exception(e);
            } catch (const std::exception& ex) {
                x.error = lowerFirst(ex.what());
            }
        }
    });
    ioc.run();

    if (x.timedOut && !x.complete)
        return fail(op + (x.headerDone ? "context deadline exceeded (Client.Timeout or context cancellation while reading body)"
                                       : "context deadline exceeded (Client.Timeout exceeded while awaiting headers)"));
    if (!x.error.empty()) return fail(op + x.error);
    return std::move(x.reply);
}

}  // namespace util::http
