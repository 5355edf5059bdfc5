#pragma once
// The control panel's HTTP server: plain HTTP/1.1 with keep-alive on one listening socket,
// each connection served on a thread of its own (handlers may block for many seconds), no time
// limits. Requests reach the route table only when addressed to the panel itself
// (panel/guard.h).
#include <memory>
#include <string>

#include "panel/http.h"
#include "util/result.h"

namespace panel {

class Server {
public:
    explicit Server(Routes routes);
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
