/*
 * Probes an address by chaining a name lookup and a connect on a private io_context, so a single
 * run_for budget covers both steps and the call blocks its caller meanwhile.
 */
#include "util/tcp.h"

#include <boost/asio.hpp>

namespace util {

bool tcpAccepts(const std::string& address, std::chrono::milliseconds limit) {
    // The last colon splits host from port, so "::1:80" gives "::1" and "80".
    auto colon = address.rfind(':');
    if (colon == std::string::npos) return false;
    namespace asio = boost::asio;
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    asio::ip::tcp::resolver resolver(io);
    bool accepted = false;
    resolver.async_resolve(address.substr(0, colon), address.substr(colon + 1),
                           [&](const boost::system::error_code& ec, asio::ip::tcp::resolver::results_type r) {
                               if (ec) return;
                               asio::async_connect(socket, r, [&](const boost::system::error_code& cec, const auto&) {
                                   accepted = !cec;
                               });
                           });
    // Returns early once no handler is left; when time runs out first, accepted stays false.
    io.run_for(limit);
    boost::system::error_code ignored;
    socket.close(ignored);
    return accepted;
}

}  // namespace util
