#include "panel/server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <array>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "panel/guard.h"
#include "panel/request_parser.h"
#include "util/text.h"

namespace panel {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;
using boost::system::error_code;
using steady = std::chrono::steady_clock;

// System messages start lower-case like every other error text.
std::string lowerFirst(std::string s) {
    if (s.size() >= 2 && s[0] >= 'A' && s[0] <= 'Z' && !(s[1] >= 'A' && s[1] <= 'Z'))
        s[0] = char(s[0] - 'A' + 'a');
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.' || s.back() == ' '))
        s.pop_back();
    return s;
}

std::string endpointText(const tcp::endpoint& ep) {
    std::string a = ep.address().to_string();
    if (ep.address().is_v6()) a = "[" + a + "]";
    return a + ":" + std::to_string(ep.port());
}

// Splits the request target into its decoded path and raw query; false when it is not a path.
bool splitTarget(Request& req) {
    std::string_view t = req.target;
    if (util::startsWith(util::toLower(t.substr(0, 8)), "http://")) {
        // Absolute form: the path starts after the authority.
        size_t slash = t.find('/', 7);
        t = slash == std::string_view::npos ? std::string_view("/") : t.substr(slash);
    }
    if (t.empty() || t.front() != '/') return false;
    size_t q = t.find('?');
    if (q != std::string_view::npos) req.rawQuery = std::string(t.substr(q + 1));
    return percentDecode(t.substr(0, q), false, req.path);
}

bhttp::response<bhttp::string_body> toResponse(Reply reply, bool close) {
    bhttp::response<bhttp::string_body> res;
    res.version(11);
    res.result(static_cast<unsigned>(reply.status));
    for (const auto& [name, value] : reply.headers) res.set(name, value);
    res.body() = std::move(reply.body);
    res.keep_alive(!close);
    res.prepare_payload();
    return res;
}

Reply badRequest() {
    Reply r = textError(400, "400 Bad Request");
    return r;
}

}  // namespace

namespace {

// One client connection, served by a thread of its own. Its socket lives on an I/O context of
// its own too, which that thread runs only while it waits for one read or write: every wait
// has a deadline, and the server can close the connection from outside (to make room, or to
// stop) by posting to that context.
struct connection {
    enum class phase { idle, header, busy };

    net::io_context ioc;
    std::optional<beast::tcp_stream> stream;
    std::atomic<phase> state{phase::idle};
    std::atomic<steady::rep> since{0};  // when the current phase began
    bool closing = false;               // guarded by the server's lock
    std::size_t transferred = 0;        // bytes moved by the last wait

    void enter(phase p) {
        since = steady::now().time_since_epoch().count();
        state = p;
    }

    // Starts one asynchronous operation and runs the context until it has completed.
    template <class Initiate>
    error_code wait(Initiate&& initiate) {
        error_code result = net::error::operation_aborted;
        transferred = 0;
        initiate([this, &result](error_code ec, std::size_t n) {
            result = ec;
            transferred = n;
        });
        ioc.restart();
        ioc.run();
        return result;
    }

    // Ends every wait now and later: the socket is closed on the connection's own thread.
    void close() {
        net::post(ioc, [this] {
            error_code ec;
            stream->socket().shutdown(tcp::socket::shutdown_both, ec);
            stream->close();
        });
    }
};

}  // namespace

struct Server::impl : std::enable_shared_from_this<impl> {
    Routes routes;
    ServerLimits limits;
    net::io_context ioc;  // the listener's
    tcp::acceptor acceptor{ioc};
    std::string bound;
    std::vector<std::string> own;
    std::thread acceptThread;

    std::mutex mu;  // guards the fields below
    std::condition_variable idle;
    std::map<connection*, std::shared_ptr<connection>> open;
    bool stopped = false;

    void acceptNext();
    bool admit(const std::shared_ptr<connection>& c);
    void serve(std::shared_ptr<connection> c);
    void serveRequests(connection& c);
    Reply answer(Request& req, const Route* route);
    void close(bool wait);
};

void Server::impl::acceptNext() {
    auto c = std::make_shared<connection>();
    acceptor.async_accept(c->ioc, [self = shared_from_this(), c](error_code ec, tcp::socket sock) {
        if (!self->acceptor.is_open()) return;
        if (!ec) {
            c->stream.emplace(std::move(sock));
            if (self->admit(c)) {
                try {
                    std::thread(&impl::serve, self, c).detach();
                } catch (const std::system_error&) {
                    // No thread to be had: the client sees the connection close.
                    std::lock_guard lock(self->mu);
                    self->open.erase(c.get());
                }
            }
        } else if (ec != net::error::operation_aborted) {
            // Out of descriptors or the like: try again shortly rather than spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        self->acceptNext();
    });
}

// Takes a new connection in, making room when every place is taken. False when it is closed
// instead.
bool Server::impl::admit(const std::shared_ptr<connection>& c) {
    std::lock_guard lock(mu);
    size_t live = 0;
    connection* victim = nullptr;
    auto rank = [](connection* x) { return x->state == connection::phase::idle ? 0 : 1; };
    for (auto& [p, _] : open) {
        if (p->closing) continue;
        ++live;
        if (p->state == connection::phase::busy) continue;
        if (!victim || rank(p) < rank(victim) || (rank(p) == rank(victim) && p->since < victim->since))
            victim = p;
    }
    if (!stopped && live >= limits.maxConnections && victim) {
        victim->closing = true;
        victim->close();
        --live;
    }
    if (stopped || live >= limits.maxConnections) {
        error_code ec;
        c->stream->socket().close(ec);
        return false;
    }
    c->enter(connection::phase::idle);
    open[c.get()] = c;
    return true;
}

Reply Server::impl::answer(Request& req, const Route* route) {
    if (!route) return textError(404, "404 page not found");
    try {
        return route->handler(req);
    } catch (const std::exception& e) {
        return textError(500, e.what());
    }
}

void Server::impl::serve(std::shared_ptr<connection> c) {
    try {
        serveRequests(*c);
    } catch (...) {
        // Whatever one client sent ends at most its own connection.
    }
    {
        std::lock_guard lock(mu);
        open.erase(c.get());
        error_code ec;
        c->stream->socket().shutdown(tcp::socket::shutdown_both, ec);
        c->stream->socket().close(ec);
    }
    idle.notify_all();
}

namespace {

// Serves the requests of one connection, one after the other.
class session {
public:
    session(Server::impl& server, connection& c)
        : server_(server), limits_(server.limits), c_(c), stream_(*c.stream), buf_(limits_.headerLimit + 4096) {}
    // Room in `buf_` for a whole header (or trailer) and a little more: a longer one cannot be
    // read, whatever the client sends.

    void run() {
        stream_.socket().set_option(tcp::no_delay(true), ec_);
        for (bool first = true; serveOne(first); first = false) {
        }
    }

private:
    // False when the connection is done.
    bool serveOne(bool first) {
        requestParser parser(limits_.headerLimit);
        if (!first) c_.enter(connection::phase::idle);  // the first wait began when it was taken in
        if (!readHeader(parser)) return false;
        c_.enter(connection::phase::busy);

        Request& req = parser.request();
        const bool close = !parser.keep_alive();
        const bool targetOK = splitTarget(req);
        const Route* route = targetOK ? server_.routes.match(req.path) : nullptr;
        const bool headOnly = req.method == "HEAD";

        // Refused before a byte of the body is read.
        if (!targetOK || !refusal(req, server_.own).empty())
            return finish(targetOK ? textError(403, "forbidden") : textError(400, "bad request"), parser, close,
                          headOnly);
        if (!parser.is_done() && !readBody(parser, route)) return false;
        return finish(server_.answer(req, route), parser, close, headOnly);
    }

    bool readHeader(requestParser& parser) {
        const auto waitingSince = steady::now();
        while (!parser.is_header_done()) {
            stream_.expires_at(std::min(waitingSince + limits_.headerTime, steady::now() + limits_.idleTime));
            ec_ = c_.wait([&](auto h) { bhttp::async_read_some(stream_, buf_, parser, std::move(h)); });
            if (c_.state == connection::phase::idle && (parser.got_some() || buf_.size() > 0))
                c_.enter(connection::phase::header);
            if (ec_) return badRequestIfMalformed(false);
        }
        return true;
    }

    // Reads the body by the route's rules; false when the connection is done. A body over a
    // refusing route's limit is left unread and marked in the request.
    bool readBody(requestParser& parser, const Route* route) {
        Request& req = parser.request();
        const size_t limit = route ? route->bodyLimit : defaultBodyLimit;
        const BodyMode mode = route ? route->bodyMode : BodyMode::refuse;
        parser.bodyRules(limit, mode);
        auto length = parser.content_length();
        if (length && *length > (mode == BodyMode::refuse ? uint64_t(limit) : discardLimit)) {
            // Too long by its own header: answered unread, or dropped.
            req.bodyTooLarge = true;
            return mode == BodyMode::refuse;
        }
        if (util::toLower(req.header("Expect")) == "100-continue") {
            bhttp::response<bhttp::empty_body> cont{bhttp::status::continue_, 11};
            stream_.expires_after(limits_.idleTime);
            if ((ec_ = c_.wait([&](auto h) { bhttp::async_write(stream_, cont, std::move(h)); }))) return false;
        }
        while (!parser.is_done()) {
            stream_.expires_after(limits_.idleTime);
            ec_ = c_.wait([&](auto h) { bhttp::async_read_some(stream_, buf_, parser, std::move(h)); });
            if (!ec_) continue;
            if (parser.bodyOverLimit() && mode == BodyMode::refuse) {
                req.bodyTooLarge = true;
                req.body.clear();
                return true;
            }
            return badRequestIfMalformed(parser.bodyOverLimit());
        }
        return true;
    }

    // After a failed read: a request that cannot be parsed gets one plain answer; a closed,
    // timed out or evicted connection, or one dropped on purpose, none. Always false.
    bool badRequestIfMalformed(bool dropped) {
        const bool malformed = ec_.category() == bhttp::make_error_code(bhttp::error::bad_target).category() &&
                               ec_ != bhttp::error::end_of_stream && ec_ != bhttp::error::partial_message;
        if (malformed && !dropped) {
            send(badRequest(), true, false);
            linger();
        }
        return false;
    }

    // Sends the reply; a connection whose request was not read to its end is closed after it.
    bool finish(Reply reply, const requestParser& parser, bool close, bool headOnly) {
        const bool unread = !parser.is_done();
        if (send(std::move(reply), close || unread, headOnly)) return true;
        if (unread) linger();
        return false;
    }

    // Writes a reply with a deadline; false when the connection is done.
    bool send(Reply reply, bool close, bool headOnly) {
        auto res = toResponse(std::move(reply), close);
        stream_.expires_after(limits_.idleTime);
        if (headOnly) {
            bhttp::response_serializer<bhttp::string_body> sr{res};
            ec_ = c_.wait([&](auto h) { bhttp::async_write_header(stream_, sr, std::move(h)); });
        } else {
            ec_ = c_.wait([&](auto h) { bhttp::async_write(stream_, res, std::move(h)); });
        }
        return !ec_ && !close;
    }

    // After a reply that closes the connection early: take in and drop what the client still
    // sends, for a short while, so it can read the reply instead of a reset connection.
    void linger() {
        stream_.socket().shutdown(tcp::socket::shutdown_send, ec_);
        std::array<char, 16384> scratch;
        size_t taken = 0;
        stream_.expires_after(limits_.lingerTime);
        while (taken < limits_.lingerBytes) {
            ec_ = c_.wait([&](auto h) { stream_.async_read_some(net::buffer(scratch), std::move(h)); });
            if (ec_) break;
            taken += c_.transferred;
        }
    }

    Server::impl& server_;
    const ServerLimits& limits_;
    connection& c_;
    beast::tcp_stream& stream_;
    beast::flat_buffer buf_;
    error_code ec_;
};

}  // namespace

void Server::impl::serveRequests(connection& c) { session(*this, c).run(); }

void Server::impl::close(bool wait) {
    {
        std::lock_guard lock(mu);
        if (stopped && !wait) return;
        stopped = true;
        for (auto& [p, _] : open)
            if (!p->closing) {
                p->closing = true;
                p->close();
            }
    }
    if (acceptThread.joinable()) {
        net::post(ioc, [self = shared_from_this()] {
            error_code ec;
            self->acceptor.close(ec);
        });
        if (wait) acceptThread.join();
        else acceptThread.detach();
    } else {
        error_code ec;
        acceptor.close(ec);
    }
    if (!wait) return;
    std::unique_lock lock(mu);
    idle.wait(lock, [this] { return open.empty(); });
}

Server::Server(Routes routes, ServerLimits limits) : p_(std::make_shared<impl>()) {
    p_->routes = std::move(routes);
    p_->limits = limits;
}

Server::~Server() { p_->close(false); }

util::Status Server::listen(const std::string& address) {
    size_t colon = address.rfind(':');
    if (colon == std::string::npos || address.find(']', colon) != std::string::npos)
        return util::fail("listen tcp: address " + address + ": missing port in address");
    std::string host = address.substr(0, colon);
    std::string port = address.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    unsigned long portNum = 0;
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
        (portNum = std::stoul(port)) > 65535)
        return util::fail("listen tcp: address " + address + ": invalid port");

    error_code ec;
    tcp::endpoint ep;
    if (host.empty()) {
        ep = tcp::endpoint(net::ip::address_v4::any(), static_cast<unsigned short>(portNum));
    } else if (auto addr = net::ip::make_address(host, ec); !ec) {
        ep = tcp::endpoint(addr, static_cast<unsigned short>(portNum));
    } else {
        tcp::resolver resolver(p_->ioc);
        auto results = resolver.resolve(host, port, ec);
        if (ec || results.empty())
            return util::fail("listen tcp: lookup " + host + ": " +
                              (ec ? lowerFirst(ec.message()) : std::string("no such host")));
        ep = results.begin()->endpoint();
        for (const auto& r : results)
            if (r.endpoint().address().is_v4()) {
                ep = r.endpoint();
                break;
            }
    }
    // Whatever the caller passed: the panel answers on this PC only.
    if (!ep.address().is_loopback())
        return util::fail("listen tcp " + address + ": not a loopback address");
    auto& acc = p_->acceptor;
    if (acc.open(ep.protocol(), ec); ec)
        return util::fail("listen tcp " + address + ": socket: " + lowerFirst(ec.message()));
    error_code ignored;
    if (acc.bind(ep, ec); ec) {
        acc.close(ignored);
        return util::fail("listen tcp " + address + ": bind: " + lowerFirst(ec.message()));
    }
    if (acc.listen(net::socket_base::max_listen_connections, ec); ec) {
        acc.close(ignored);
        return util::fail("listen tcp " + address + ": listen: " + lowerFirst(ec.message()));
    }
    p_->bound = endpointText(acc.local_endpoint(ec));
    p_->own = ownHosts(p_->bound);
    return {};
}

std::string Server::address() const { return p_->bound; }

void Server::start() {
    p_->acceptNext();
    p_->acceptThread = std::thread([self = p_] { self->ioc.run(); });
}

void Server::stop() { p_->close(true); }

}  // namespace panel
