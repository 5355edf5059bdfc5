// HTTPS downloads on POSIX: Beast over Asio's TLS stream (OpenSSL), the system's certificates
// (OpenSSL's default paths, which SSL_CERT_FILE and SSL_CERT_DIR may point elsewhere).
#include "platform/download.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include "platform/download_rules.h"
#include "util/format.h"

namespace platform {

namespace {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;
using boost::system::error_code;

// Makes each awaited call return its error code as the first tuple element instead of throwing, so
// every step can word its own error.
constexpr auto tuple = net::as_tuple(net::use_awaitable);

// Fits a library message into the middle of an error line: "Connection refused." becomes
// "connection refused". A capital followed by another capital stays, so an acronym such as "SSL"
// is kept.
std::string lowerFirst(std::string s) {
    if (s.size() >= 2 && s[0] >= 'A' && s[0] <= 'Z' && !(s[1] >= 'A' && s[1] <= 'Z'))
        s[0] = char(s[0] - 'A' + 'a');
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.' || s.back() == ' '))
        s.pop_back();
    return s;
}

// What one request reads and leaves behind. The url and limits are references, so the caller's
// objects must outlive the coroutine. An empty error after the run means the request succeeded.
struct exchange {
    const util::http::UrlParts& url;
    const DownloadLimits& limits;
    DownloadReply reply;
    std::string location;  // of a redirect
    std::string error;
};

// Makes one request on a fresh connection: look up, connect, TLS handshake, send, read. Any
// failure is written to x.error and ends the coroutine. The resolver and stream belong to
// httpsGet, whose timer must be able to stop them from outside.
net::awaitable<void> fetchOnce(exchange& x, tcp::resolver& resolver, beast::ssl_stream<beast::tcp_stream>& stream) {
    const std::string port = x.url.port.empty() ? "443" : x.url.port;
    auto [rerr, results] = co_await resolver.async_resolve(x.url.host, port, tuple);
    if (rerr) {
        x.error = "dial tcp: lookup " + x.url.host + ": " + lowerFirst(rerr.message());
        co_return;
    }
    // Tries the resolved addresses in turn until one accepts, so the error is that of the last
    // attempt.
    auto [cerr, ep] = co_await net::async_connect(beast::get_lowest_layer(stream).socket(), results, tuple);
    if (cerr) {
        x.error = "dial tcp " + hostPortText(x.url.host, port) + ": connect: " + lowerFirst(cerr.message());
        co_return;
    }
    // The name the server's certificate must carry, and the name it is asked for.
    stream.set_verify_mode(ssl::verify_peer);
    stream.set_verify_callback(ssl::host_name_verification(x.url.host));
    // The name travels in the first handshake message, so it has to be set before async_handshake.
    if (!SSL_set_tlsext_host_name(stream.native_handle(), x.url.host.c_str())) {
        x.error = "tls: cannot name the server";
        co_return;
    }
    auto [herr] = co_await stream.async_handshake(ssl::stream_base::client, tuple);
    if (herr) {
        x.error = "tls: " + lowerFirst(herr.message());
        co_return;
    }

    bhttp::request<bhttp::empty_body> req{bhttp::verb::get, x.url.target, 11};
    req.set(bhttp::field::host, x.url.port.empty() ? x.url.host : hostPortText(x.url.host, x.url.port));
    req.set(bhttp::field::user_agent, kDownloadAgent);
    req.set(bhttp::field::connection, "close");
    auto [werr, wn] = co_await bhttp::async_write(stream, req, tuple);
    if (werr) {
        x.error = lowerFirst(werr.message());
        co_return;
    }

    // May take in body bytes while the header is being read, so the body reads below must go on
    // with the same buffer.
    beast::flat_buffer buf;
    bhttp::response_parser<bhttp::buffer_body> parser;
    // The parser's own limit is switched off because the loop below counts the body against
    // maxBytes and words that error itself.
    parser.body_limit(boost::none);
    parser.header_limit(64 * 1024);
    auto [rherr, rhn] = co_await bhttp::async_read_header(stream, buf, parser, tuple);
    if (rherr) {
        x.error = rherr == bhttp::error::end_of_stream || rherr == net::error::eof ? "EOF" : lowerFirst(rherr.message());
        co_return;
    }
    auto& head = parser.get();
    x.reply.status = int(head.result_int());
    std::string reason(head.reason());
    // A server may send a status line without a reason; the standard text for the code then fills
    // in.
    if (reason.empty()) reason = std::string(bhttp::obsolete_reason(head.result()));
    x.reply.statusLine = std::to_string(x.reply.status) + " " + reason;
    // A redirect's body is not read: only its Location matters, and the connection is not used
    // again.
    if (isRedirect(x.reply.status)) {
        x.location = std::string(head[bhttp::field::location]);
        co_return;
    }
    std::vector<char> chunk(64 * 1024);
    while (!parser.is_done()) {
        // The parser writes straight into chunk, so pointer and size must be set again before each
        // read. Afterwards size holds the space left over: 65536 minus 5536 left means 60000 bytes
        // arrived.
        parser.get().body().data = chunk.data();
        parser.get().body().size = chunk.size();
        auto [berr, bn] = co_await bhttp::async_read(stream, buf, parser, tuple);
        x.reply.body.append(chunk.data(), chunk.size() - parser.get().body().size);
        // Checked after each chunk, so memory use passes the limit by no more than one chunk. A
        // body of exactly maxBytes is accepted.
        if (x.reply.body.size() > x.limits.maxBytes) {
            x.error = util::sprintf("the reply is larger than %llu bytes", (unsigned long long)x.limits.maxBytes);
            co_return;
        }
        // The chunk is full and more body follows, which is no failure.
        if (berr == bhttp::error::need_buffer) continue;
        if (berr) {
            const bool cut = berr == bhttp::error::partial_message || berr == ssl::error::stream_truncated;
            x.error = cut ? "unexpected EOF" : lowerFirst(berr.message());
            co_return;
        }
    }
}

}  // namespace

util::Result<DownloadReply> httpsGet(const std::string& first, const DownloadLimits& limits) {
    // Taken once, before the loop, so all redirects share the same time: after a first hop of 4
    // minutes out of 10, 6 remain.
    const auto deadline = std::chrono::steady_clock::now() + limits.time;
    std::string url = first;
    for (int hop = 0;; ++hop) {
        const std::string op = "Get \"" + url + "\": ";
        auto parts = checkedUrl(url);
        if (!parts) return util::fail(op + parts.error());

        // Declared before the resolver, stream and timer that use it, so it is destroyed after
        // them.
        net::io_context ioc;
        ssl::context ctx(ssl::context::tls_client);
        ctx.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                        ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
        error_code ec;
        ctx.set_default_verify_paths(ec);
        tcp::resolver resolver(ioc);
        beast::ssl_stream<beast::tcp_stream> stream(ioc, ctx);
        exchange x{*parts, limits, {}, {}, {}};
        bool timedOut = false, finished = false;
        net::steady_timer timer(ioc, deadline);
        // Cancelling the lookup and closing the socket make the pending step fail, which ends the
        // coroutine and lets run() return. The finished check covers a timer that had already
        // expired when the coroutine ended and can no longer be cancelled.
        timer.async_wait([&](const error_code& e) {
            if (e || finished) return;
            timedOut = true;
            resolver.cancel();
            error_code ignored;
            beast::get_lowest_layer(stream).socket().close(ignored);
        });
        net::co_spawn(ioc, fetchOnce(x, resolver, stream), [&](std::exception_ptr e) {
            finished = true;
            // Without this, run() would keep waiting for the timer until the deadline.
            timer.cancel();
            if (e && x.error.empty()) {
                try {
                    std::rethrow_exception(e);
                } catch (const std::exception& ex) {
                    x.error = lowerFirst(ex.what());
                }
            }
        });
        // Runs the coroutine and both handlers on this thread, so the flags and x need no lock.
        ioc.run();

        // Comes before x.error, which after a timeout holds just the error of the closed socket.
        if (timedOut) return util::fail(op + timeoutText(limits.time));
        if (!x.error.empty()) return util::fail(op + x.error);
        if (!isRedirect(x.reply.status)) return std::move(x.reply);
        // hop counts from 0, so a redirect in answer to the tenth request (hop 9) ends the loop.
        if (hop == kMaxRedirects - 1) return util::fail(op + "stopped after 10 redirects");
        auto next = redirectTarget(*parts, x.location);
        if (!next) return util::fail(op + next.error());
        url = *next;
    }
}

}  // namespace platform
