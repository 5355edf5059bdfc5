#pragma once
// The control panel's HTTP server: plain HTTP/1.1 with keep-alive on one listening socket,
// each connection served on a thread of its own (handlers may block for many seconds).
// Requests reach the route table only when addressed to the panel itself (panel/guard.h).
// Any local program can connect, so nothing a client sends may cost the panel more than a
// bounded amount: clients that stall are timed out, the number of connections is capped, and
// a refused or over-long request is answered before its body is read.
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "panel/http.h"
#include "util/result.h"

namespace panel {

struct ServerLimits {
    // The whole request header must arrive within this time of the connection waiting for it.
    std::chrono::milliseconds headerTime{30000};
    // No read may wait longer than this for the next bytes (an idle keep-alive connection is
    // closed after it), and a reply must be taken within it.
    std::chrono::milliseconds idleTime{10000};
    // Open connections. When all are taken, a new one closes the connection that has waited
    // longest for a request (idle first, then a slow header); when every one is running a
    // request, the new one is closed.
    size_t maxConnections = 64;
    // Request line, fields and chunked trailers together.
    size_t headerLimit = 64 * 1024;
    // After a reply that closes the connection before the request's body was read, up to this
    // much of the body is still taken in and dropped for a short while, so the client can read
    // the reply instead of a reset connection.
    size_t lingerBytes = 2u << 20;
    std::chrono::milliseconds lingerTime{2000};
};

class Server {
public:
    explicit Server(Routes routes, ServerLimits limits = {});
    // Closes the listener and open connections without waiting for requests in progress.
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Listens on "host:port" (port 0: chosen by the system), on a loopback address only. The
    // error reads like "listen tcp 127.0.0.1:80: bind: permission denied".
    util::Status listen(const std::string& address);
    // The address actually bound, "127.0.0.1:52345".
    std::string address() const;
    // Accepts connections on a background thread until stopped.
    void start();
    // Closes the listener and every open connection and waits until every connection's
    // thread has ended.
    void stop();

    struct impl;

private:
    std::shared_ptr<impl> p_;
};

}  // namespace panel
