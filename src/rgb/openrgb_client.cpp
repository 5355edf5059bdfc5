/*
 * Speaks the OpenRGB SDK protocol over TCP with blocking calls that carry time limits, built on
 * asynchronous Asio operations. A connection is dialled first, which also settles the protocol
 * version that later requests carry and records are parsed with. Packets go out through send and
 * come in through recv, and both hand their socket work to runFor. Reads of controllers send a
 * request and pass over unrelated packets until the matching reply arrives. A mode switch is sent
 * in one candidate layout after another until a read-back shows the new mode, and the layout that
 * worked is remembered process-wide under a mutex for the next switch.
 */
#include "rgb/openrgb_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <mutex>
#include <optional>

#include "util/clock.h"
#include "util/format.h"

namespace rgb {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using boost::system::error_code;
using namespace std::chrono_literals;

// The socket is built on io, so io must stay declared first: members are destroyed in reverse
// order, and the socket has to go before its context.
struct orgbConn {
    net::io_context io;
    tcp::socket sock{io};
    std::string local, remote;  // "ip:port" of both ends, for messages
};

namespace {

constexpr auto connectLimit = 2s;
constexpr auto negotiateLimit = 2s;
constexpr auto writeLimit = 3s;
constexpr auto replyLimit = 3s;
// The pause between sending a mode update and reading the controller back, so that the server has
// time to apply it.
constexpr auto settleTime = 150ms;
// 16 MiB. recv compares the size field of a header with this before it allocates room for the
// payload.
constexpr uint32_t maxPayload = 16u * 1024 * 1024;

// Packet ids. The first three serve both for a request and for recognising its reply; nothing
// waits for an answer to the name, LED and mode packets.
constexpr uint32_t pktCount = 0;
constexpr uint32_t pktDevice = 1;
constexpr uint32_t pktVersion = 40;
constexpr uint32_t pktName = 50;
constexpr uint32_t pktLEDs = 1050;
constexpr uint32_t pktMode = 1101;

// Guards serverAddress. The getter returns a copy, so a later change does not touch a string
// already handed out.
std::mutex addressMu;
std::string serverAddress = "127.0.0.1:6742";

// The layout the server last took a mode update in, with the protocol version it was taken
// at: a server started again at another version reads another layout.
struct acceptedState {
    // Guards the fields below, which are read and written together so that a layout is not paired
    // with another update's version.
    std::mutex mu;
    bool known = false;
    orgbLayout layout;
    uint32_t version = 0;
};
// One instance for the whole process, made on the first call, so what one connection learns also
// serves the next.
acceptedState& acceptedLayout() {
    static acceptedState s;
    return s;
}

const char* const timeoutText = "i/o timeout";

// System messages begin in lower case like every other error text.
std::string lowerFirst(std::string s) {
    // The second letter is tested to leave acronyms alone: "Connection refused" becomes
    // "connection refused", while "EOF" stays. Text shorter than two characters is returned
    // unchanged.
    if (s.size() >= 2 && s[0] >= 'A' && s[0] <= 'Z' && !(s[1] >= 'A' && s[1] <= 'Z'))
        s[0] = char(s[0] - 'A' + 'a');
    return s;
}

// An IPv6 address is put in brackets so that its own colons stay apart from the one before the
// port, as in "[::1]:6742".
std::string endpointText(const tcp::endpoint& ep) {
    const auto a = ep.address();
    return (a.is_v6() ? "[" + a.to_string() + "]" : a.to_string()) + ":" + std::to_string(ep.port());
}

// Runs one asynchronous operation on the connection for at most `limit`; a late operation is
// cancelled and reported as timed out (nullopt).
template <class Start>
std::optional<error_code> runFor(orgbConn& c, std::chrono::steady_clock::duration limit,
                                 Start start) {
    std::optional<error_code> result;
    bool done = false;
    // A context that ran out of work stays stopped; without the restart, run_for would return at
    // once and the new operation would look late.
    c.io.restart();
    // The handler takes the error code and ignores whatever follows it, so connect, read and write
    // can share it. It writes to locals by reference and must have run before this function
    // returns.
    start([&](const error_code& ec, auto&&...) {
        result = ec;
        done = true;
    });
    c.io.run_for(limit);
    if (!done) {
        error_code ignored;
        // Cancelling only asks for the handler to be called with an error. The second run waits
        // for that call, because the handler still refers to result, done and the caller's
        // buffers, which go away after the return.
        c.sock.cancel(ignored);
        c.io.restart();
        c.io.run();
        return std::nullopt;
    }
    return result;
}

// An empty r means the time limit passed. `got` counts the bytes of this one operation, so a
// connection closed before its first byte gives "EOF" and one closed part-way gives "unexpected
// EOF".
std::string transportError(const orgbConn& c, const char* op, const std::optional<error_code>& r,
                           size_t got) {
    if (!r) return std::string(op) + " tcp " + c.local + "->" + c.remote + ": " + timeoutText;
    if (*r == net::error::eof) return got == 0 ? "EOF" : "unexpected EOF";
    return std::string(op) + " tcp " + c.local + "->" + c.remote + ": " + lowerFirst(r->message());
}

util::Result<tcp::endpoint> endpointOf(const std::string& address, net::io_context& io) {
    // The last colon separates the port, so "[::1]:6742" splits into "[::1]" and "6742"; the
    // brackets are then taken off, since make_address expects the bare address.
    const auto colon = address.rfind(':');
    if (colon == std::string::npos) return util::fail("dial tcp " + address + ": missing port in address");
    std::string host = address.substr(0, colon);
    const std::string port = address.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    error_code ec;
    unsigned long p = 0;
    try {
        p = std::stoul(port);
    } catch (...) {
        return util::fail("dial tcp " + address + ": unknown port");
    }
    // Checked before the cast to unsigned short below, which would turn 65536 into port 0.
    if (p > 65535) return util::fail("dial tcp " + address + ": invalid port");
    auto ip = net::ip::make_address(host, ec);
    // A literal address needs no lookup. An error here just means the host is a name, which goes
    // to the resolver; the first address it finds is used.
    if (!ec) return tcp::endpoint(ip, static_cast<unsigned short>(p));
    tcp::resolver resolver(io);
    auto found = resolver.resolve(host, port, ec);
    if (ec || found.empty())
        return util::fail("dial tcp: lookup " + host + ": " + lowerFirst(ec ? ec.message() : "no such host"));
    return found.begin()->endpoint();
}

std::string hexOfBytes(std::string_view b) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(b.size() * 2);
    // The bytes are taken as unsigned so that the shift gives an index from 0 to 15: 0xA7 becomes
    // "a7". A signed char could give a negative index.
    for (unsigned char ch : b) {
        out.push_back(digits[ch >> 4]);
        out.push_back(digits[ch & 15]);
    }
    return out;
}

// The candidate layouts of a mode update, best first, without repeats.
std::vector<orgbLayout> candidateLayouts(const orgbDevice& d, uint32_t version) {
    std::vector<orgbLayout> out;
    // Adds a layout unless it is already listed, so the place of its first mention decides its
    // rank.
    auto add = [&](orgbLayout l) {
        for (const auto& have : out)
            if (have == l) return;
        out.push_back(l);
    };
    {
        auto& a = acceptedLayout();
        std::lock_guard lock(a.mu);
        // The remembered layout goes first, but only for the same protocol version.
        if (a.known && a.version == version) add(a.layout);
    }
    // The layout the record was read with comes next, unless it has no optional field at all. With
    // {true,true,false} here and nothing remembered, the order is {true,true,false},
    // {true,true,true}, {true,false,true}, {true,false,false}.
    if (d.Layout.any()) add(d.Layout);
    for (orgbLayout l : {orgbLayout{true, true, true}, orgbLayout{true, false, true},
                         orgbLayout{true, true, false}, orgbLayout{true, false, false}})
        add(l);
    return out;
}

// Asks for one controller's record and waits for it, passing over anything else the server
// sends meanwhile. The server answers in the layout of the version this request carries (none
// means version 0) and reads later mode updates at the negotiated version, so the request
// carries the negotiated version.
util::Result<std::string> fetchRecord(orgbClient& c, uint32_t index) {
    std::string asked;
    if (c.version > 0) putU32(asked, c.version);
    if (auto st = c.send(index, pktDevice, asked); !st) return util::fail(st.error());
    // The limit applies to each packet, so an unrelated packet starts the wait anew. The loop ends
    // with the matching record or the first failed recv.
    for (;;) {
        auto p = c.recv(replyLimit);
        if (!p) return util::fail(p.error());
        if (p->ID == pktDevice && p->Device == index) return std::move(p->Payload);
    }
}

}  // namespace

std::string orgbServerAddress() {
    std::lock_guard lock(addressMu);
    return serverAddress;
}

void setOrgbServerAddress(std::string address) {
    std::lock_guard lock(addressMu);
    serverAddress = std::move(address);
}

void resetAcceptedLayout() {
    auto& a = acceptedLayout();
    std::lock_guard lock(a.mu);
    // Clearing the flag is enough: candidateLayouts looks at it before it uses the layout or
    // version.
    a.known = false;
}

// Copies of a client share the connection, so closing one shuts the socket for the others too. A
// second call on the same client finds conn empty and does nothing.
void orgbClient::Close() {
    if (!conn) return;
    error_code ignored;
    conn->sock.shutdown(tcp::socket::shutdown_both, ignored);
    conn->sock.close(ignored);
    conn.reset();
}

util::Status orgbClient::send(uint32_t device, uint32_t id, std::string_view payload) {
    if (!conn) return util::fail("use of closed network connection");
    // The header is 16 bytes: "ORGB", then device, id and payload size as 32-bit little-endian
    // numbers. A 4-byte payload therefore makes a 20-byte packet.
    std::string buf = "ORGB";
    putU32(buf, device);
    putU32(buf, id);
    putU32(buf, static_cast<uint32_t>(payload.size()));
    buf.append(payload);
    size_t wrote = 0;
    auto r = runFor(*conn, writeLimit, [&](auto handler) {
        // The wrapper keeps the byte count for the error text and passes on just the error code.
        // buf must outlive the write, which holds because runFor returns only after the handler
        // has run.
        net::async_write(conn->sock, net::buffer(buf), [&wrote, handler](const error_code& ec, size_t n) mutable {
            wrote = n;
            handler(ec);
        });
    });
    if (r && !*r) return {};
    return util::fail(transportError(*conn, "write", r, wrote));
}

util::Result<orgbPacket> orgbClient::recv(std::chrono::milliseconds timeout) {
    if (!conn) return util::fail("use of closed network connection");
    // One deadline covers header and payload, so a slow header leaves less time for the rest.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    auto readExactly = [&](std::string& into, size_t n) -> util::Status {
        // The string gets its final length first, because net::buffer takes the current size as
        // the number of bytes to read.
        into.assign(n, '\0');
        if (n == 0) return {};
        size_t got = 0;
        auto left = deadline - std::chrono::steady_clock::now();
        // Time already used up becomes a zero limit instead of a negative one.
        if (left < std::chrono::steady_clock::duration::zero()) left = {};
        auto r = runFor(*conn, left, [&](auto handler) {
            net::async_read(conn->sock, net::buffer(into), [&got, handler](const error_code& ec, size_t k) mutable {
                got = k;
                handler(ec);
            });
        });
        if (r && !*r) return {};
        return util::fail(transportError(*conn, "read", r, got));
    };
    std::string header;
    if (auto st = readExactly(header, 16); !st) return util::fail(st.error());
    if (header.compare(0, 4, "ORGB") != 0) return util::fail("not an OpenRGB server reply");
    const uint32_t size = getU32(header, 12);
    // Must come before the payload is read, since readExactly allocates the full size the server
    // states.
    if (size > maxPayload) return util::fail("OpenRGB reply too large");
    orgbPacket p;
    p.Device = getU32(header, 4);
    p.ID = getU32(header, 8);
    if (auto st = readExactly(p.Payload, size); !st) return util::fail(st.error());
    return p;
}

util::Result<orgbClient> dialOpenRGB(const std::string& address) {
    orgbClient c;
    c.conn = std::make_shared<orgbConn>();
    auto ep = endpointOf(address, c.conn->io);
    if (!ep) return util::fail(ep.error());
    auto r = runFor(*c.conn, connectLimit, [&](auto handler) { c.conn->sock.async_connect(*ep, handler); });
    // True for a timeout (no result) as well as for a connect error; cause tells the two apart.
    if (!r || *r) {
        const std::string cause = r ? "connect: " + lowerFirst(r->message()) : timeoutText;
        c.Close();
        return util::fail("dial tcp " + endpointText(*ep) + ": " + cause);
    }
    error_code ec;
    c.conn->sock.set_option(tcp::no_delay(true), ec);
    auto local = c.conn->sock.local_endpoint(ec);
    c.conn->local = ec ? std::string("?") : endpointText(local);
    c.conn->remote = endpointText(*ep);

    std::string name = orgbClientName;
    // The terminating zero is part of the payload: pushed into the string, it is counted in the
    // size that send writes.
    name.push_back('\0');
    std::string want;
    putU32(want, orgbProtocolVersion);
    for (auto [id, payload] : {std::pair{pktName, std::string_view(name)}, std::pair{pktVersion, std::string_view(want)}}) {
        if (auto st = c.send(0, id, payload); !st) {
            c.Close();
            return util::fail(st.error());
        }
    }
    // Servers older than protocol 1 never answer the version question: they stay at 0.
    const auto deadline = std::chrono::steady_clock::now() + negotiateLimit;
    // The time left is worked out anew on each pass, so unrelated packets use up the same 2
    // seconds and cannot prolong the wait.
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= 0ms) break;
        auto p = c.recv(left);
        // Whatever stops recv, the dial still succeeds with version 0; a broken connection then
        // shows at the next call.
        if (!p) break;
        if (p->ID == pktVersion && p->Payload.size() >= 4) {
            // The lower of the two versions holds: a server at 3 gives 3, one at 7 gives 5.
            c.version = std::min(getU32(p->Payload), orgbProtocolVersion);
            break;
        }
    }
    return c;
}

util::Result<std::vector<orgbDevice>> orgbClient::listDevices() {
    if (auto st = send(0, pktCount, {}); !st) return util::fail(st.error());
    orgbPacket reply;
    for (;;) {
        auto p = recv(replyLimit);
        if (!p) return util::fail(p.error());
        if (p->ID == pktCount) {
            reply = std::move(*p);
            break;
        }
    }
    if (reply.Payload.size() < 4) return util::fail("short controller count reply");
    const uint32_t n = getU32(reply.Payload);
    std::vector<orgbDevice> out;
    // Records are fetched one at a time, each reply awaited before the next request. One failure
    // fails the whole list, so a caller does not get a partial one.
    for (uint32_t i = 0; i < n; ++i) {
        auto rec = fetchRecord(*this, i);
        if (!rec) return util::fail(rec.error());
        auto d = parseOpenRGBDevice(*rec, version);
        if (!d)
            return util::fail(util::sprintf("%s (protocol %u, %zu bytes: %s)", d.error().c_str(), version,
                                            rec->size(), hexOfBytes(*rec).c_str()));
        // The index asked for becomes the ID, which later updates put in the packet's device
        // field.
        d->ID = i;
        out.push_back(std::move(*d));
    }
    return out;
}

util::Result<orgbDevice> orgbClient::readDevice(uint32_t index) {
    auto rec = fetchRecord(*this, index);
    if (!rec) return util::fail(rec.error());
    auto d = parseOpenRGBDevice(*rec, version);
    if (!d) return util::fail(d.error());
    d->ID = index;
    return d;
}

util::Status orgbClient::setModeLayout(const orgbDevice& d, const orgbMode& m, uint32_t speed,
                                       uint32_t brightness, const std::vector<uint32_t>& colors,
                                       orgbLayout layout) {
    // Success means the bytes were written, not that the server took the mode; applyMode finds
    // that out by reading back.
    return send(d.ID, pktMode, encodeModeUpdate(m, speed, brightness, colors, layout));
}

util::Status orgbClient::setLEDs(uint32_t color, const orgbDevice& d) {
    return send(d.ID, pktLEDs, encodeLEDUpdate(color, d.NumLEDs));
}

util::Result<std::string> orgbClient::applyMode(uint32_t speed, uint32_t brightness,
                                                std::vector<uint32_t> colors, const orgbDevice& d,
                                                orgbMode m) {
    fittedMode f = sanitizeMode(speed, brightness, std::move(colors), m);
    // m is this call's own copy, so the fitted direction and colour mode can be put into it, where
    // encodeModeUpdate takes them from.
    m.Direction = f.Direction;
    m.ColorMode = f.ColorMode;
    const auto candidates = candidateLayouts(d, version);
    for (size_t k = 0; k < candidates.size(); ++k) {
        if (auto st = setModeLayout(d, m, f.Speed, f.Brightness, f.Colors, candidates[k]); !st)
            return util::fail(st.error());
        util::sleepFor(settleTime);
        auto back = readDevice(d.ID);
        // A failed send or read-back ends the whole attempt; another layout is tried only when the
        // server answers with a different active mode.
        if (!back) return util::fail(back.error());
        if (back->ActiveMode == m.Index) {
            auto& a = acceptedLayout();
            {
                // Remembered with the version so that the next switch at that version starts with
                // this layout.
                std::lock_guard lock(a.mu);
                a.known = true;
                a.layout = candidates[k];
                a.version = version;
            }
            return "accepted with layout " + layoutText(candidates[k]) + " after " +
                   std::to_string(k + 1) + " attempt(s)";
        }
    }
    return util::fail(util::sprintf(
        "OpenRGB did not switch %s to %s [mode flags 0x%x, colours %u-%u, speed %u-%u, brightness %u-%u; "
        "sent colour mode %u, %zu colour(s), direction %u, speed %u, brightness %u; protocol %u]",
        d.Name.c_str(), util::quote(m.Name).c_str(), m.Flags, m.ColorsMin, m.ColorsMax, m.SpeedMin,
        m.SpeedMax, m.BrightMin, m.BrightMax, f.ColorMode, f.Colors.size(), f.Direction, f.Speed,
        f.Brightness, version));
}

}  // namespace rgb
