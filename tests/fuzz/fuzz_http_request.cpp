// Fuzz target for requests to the control panel as any local program could send them: the bytes
// go through the request parser in pieces, as from a socket, with the limits the server uses;
// then through the panel's guard, query decoding and route matching. Nothing may crash, and
// nothing kept may pass the limits.
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/error.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "panel/guard.h"
#include "panel/request_parser.h"

namespace {

constexpr size_t headerLimit = 4096;

panel::Routes routes() {
    panel::Routes r;
    auto none = [](const panel::Request&) { return panel::plainText("ok"); };
    r.add("/", none);
    r.add("/fonts/", none);
    r.add("/api/config", none, 64);
    r.add("/api/fans", none, 64, panel::BodyMode::keepFirst);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const panel::Routes table = routes();
    static const auto own = panel::ownHosts("127.0.0.1:5000");
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    panel::requestParser parser(headerLimit);
    boost::beast::error_code ec;
    std::string pending;
    bool ruled = false;
    // Pieces of 61 bytes, as reads from a socket; what the parser does not take stays pending.
    for (size_t at = 0; (at < bytes.size() || !pending.empty()) && !parser.is_done(); ) {
        size_t n = std::min<size_t>(61, bytes.size() - at);
        pending.append(bytes.substr(at, n));
        at += n;
        if (pending.size() > headerLimit + 4096) break;  // the server's buffer is full: refused
        size_t used = parser.put(boost::asio::buffer(pending), ec);
        pending.erase(0, used);
        if (ec == boost::beast::http::error::need_more) {
            if (n == 0) break;
            ec = {};
            continue;
        }
        if (ec) break;
        if (parser.is_header_done() && !ruled) {
            ruled = true;
            panel::Request& req = parser.request();
            size_t fields = 0;
            for (const auto& [k, v] : req.headers) fields += k.size() + v.size();
            if (fields > headerLimit) std::abort();
            std::string path;
            if (panel::percentDecode(req.target, false, path)) {
                req.path = path;
                const panel::Route* route = table.match(path);
                (void)panel::refusal(req, own);
                (void)req.query("dev");
                if (route) parser.bodyRules(route->bodyLimit, route->bodyMode);
                else parser.bodyRules(64, panel::BodyMode::refuse);
            }
        }
    }
    if (parser.request().body.size() > 64) std::abort();
    return 0;
}
