#include "panel/server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "panel/guard.h"
#include "util/text.h"

namespace panel {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;
using boost::system::error_code;

// A body over its route's limit is still read and dropped up to this size, so the client
// gets its reply instead of a reset connection; past it the connection is simply closed.
constexpr uint64_t drainLimit = 32u << 20;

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

}  // namespace

struct Server::impl : std::enable_shared_from_this<impl> {
    Routes routes;
    net::io_context ioc;
    tcp::acceptor acceptor{ioc};
    std::string bound;
    std::vector<std::string> own;
    std::thread acceptThread;

    std::mutex mu;  // guards the fields below
    std::condition_variable idle;
    std::map<tcp::socket*, bool> open;  // sockets of connections being served
    bool stopped = false;

    void acceptNext();
    void serve(std::unique_ptr<tcp::socket> sock);
    Reply answer(Request& req, const Route* route);
    void close(bool wait);
};

void Server::impl::acceptNext() {
    acceptor.async_accept([self = shared_from_this()](error_code ec, tcp::socket sock) {
        if (!self->acceptor.is_open()) return;
        if (!ec) {
            auto s = std::make_unique<tcp::socket>(std::move(sock));
            std::unique_lock lock(self->mu);
            if (!self->stopped) {
                self->open[s.get()] = true;
                lock.unlock();
                std::thread(&impl::serve, self, std::move(s)).detach();
            }
        } else if (ec != net::error::operation_aborted) {
            // Out of descriptors or the like: try again shortly rather than spin.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        self->acceptNext();
    });
}

Reply Server::impl::answer(Request& req, const Route* route) {
    if (std::string why = refusal(req, own); !why.empty()) return textError(403, "forbidden");
    if (!route) return textError(404, "404 page not found");
    try {
        return route->handler(req);
    } catch (const std::exception& e) {
        return textError(500, e.what());
    }
}

void Server::impl::serve(std::unique_ptr<tcp::socket> sock) {
    error_code ec;
    sock->set_option(tcp::no_delay(true), ec);
    beast::flat_buffer buf;
    for (;;) {
        bhttp::request_parser<bhttp::string_body> parser;
        parser.header_limit(64 * 1024);
        parser.body_limit(boost::none);  // each route's own limit is applied below
        bhttp::read_header(*sock, buf, parser, ec);
        if (ec) {
            // A request that cannot be parsed gets one plain answer; a closed connection none.
            if (ec.category() == bhttp::make_error_code(bhttp::error::bad_target).category() &&
                ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message) {
                bhttp::response<bhttp::string_body> res{bhttp::status::bad_request, 11};
                res.set(bhttp::field::content_type, "text/plain; charset=utf-8");
                res.set(bhttp::field::connection, "close");
                res.body() = "400 Bad Request\n";
                res.prepare_payload();
                bhttp::write(*sock, res, ec);
            }
            break;
        }
        auto& msg = parser.get();
        Request req;
        req.method = std::string(msg.method_string());
        req.target = std::string(msg.target());
        for (const auto& f : msg)
            req.headers.emplace_back(util::toLower(f.name_string()), std::string(f.value()));
        bool close = !parser.keep_alive();
        bool targetOK = splitTarget(req);
        const Route* route = targetOK ? routes.match(req.path) : nullptr;
        const size_t limit = route ? route->bodyLimit : defaultBodyLimit;

        if (!parser.is_done()) {
            if (util::toLower(req.header("Expect")) == "100-continue") {
                bhttp::response<bhttp::empty_body> cont{bhttp::status::continue_, 11};
                bhttp::write(*sock, cont, ec);
                if (ec) break;
            }
            auto length = parser.content_length();
            if (length && *length > limit) {
                req.bodyTooLarge = true;
                close = true;
                if (*length <= drainLimit) bhttp::read(*sock, buf, parser, ec);
            } else {
                if (!length) parser.body_limit(limit);  // chunked: counted as it arrives
                bhttp::read(*sock, buf, parser, ec);
                if (ec == bhttp::error::body_limit) {
                    req.bodyTooLarge = true;
                    close = true;
                } else if (ec) {
                    break;
                } else {
                    req.body = std::move(parser.get().body());
                }
            }
        }

        Reply reply = targetOK ? answer(req, route) : textError(400, "bad request");
        bhttp::response<bhttp::string_body> res;
        res.version(11);
        res.result(static_cast<unsigned>(reply.status));
        for (const auto& [name, value] : reply.headers) res.set(name, value);
        res.body() = std::move(reply.body);
        res.keep_alive(!close);
        res.prepare_payload();
        if (req.method == "HEAD") {
            bhttp::response_serializer<bhttp::string_body> sr{res};
            bhttp::write_header(*sock, sr, ec);
        } else {
            bhttp::write(*sock, res, ec);
        }
        if (ec || close) break;
    }
    {
        std::lock_guard lock(mu);
        open.erase(sock.get());
        sock->shutdown(tcp::socket::shutdown_both, ec);
        sock->close(ec);
    }
    idle.notify_all();
}

void Server::impl::close(bool wait) {
    {
        std::lock_guard lock(mu);
        if (stopped && !wait) return;
        stopped = true;
    }
    if (acceptThread.joinable()) {
        net::post(ioc, [self = shared_from_this()] {
            error_code ec;
            self->acceptor.close(ec);
        });
        acceptThread.join();
    } else {
        error_code ec;
        acceptor.close(ec);
    }
    std::unique_lock lock(mu);
    for (auto& [s, _] : open) {
        error_code ec;
        s->shutdown(tcp::socket::shutdown_both, ec);
    }
    if (wait) idle.wait(lock, [this] { return open.empty(); });
}

Server::Server(Routes routes) : p_(std::make_shared<impl>()) { p_->routes = std::move(routes); }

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
