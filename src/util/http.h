#pragma once
// The HTTP client of the program: plain HTTP to loopback services (LibreHardwareMonitor, the
// running control panel) with an overall time limit and a cap on the body read.
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "util/result.h"

namespace util::http {

struct Request {
    std::string method = "GET";
    std::string url;  // "http://host[:port]/path?query"
    std::string body;
    std::string contentType;  // sent when not empty
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds limit{3000};  // whole exchange: connect, send, read
    size_t maxBody = 64u << 20;             // the body is cut after this many bytes
};

struct Reply {
    int status = 0;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// One exchange on a fresh connection, closed afterwards. Errors read like
// `Get "http://127.0.0.1:1/data.json": connection refused`.
Result<Reply> send(const Request& req);

// A connection kept open from one exchange to the next (keep-alive), for a server asked every
// second: no new connection, name lookup or buffer per request. A new connection is made when
// there is none, after any error, when the server answered "Connection: close", when a body
// was cut at the cap, or for another host. A GET on a kept connection that the server closed
// meanwhile is sent once more on a new one. One exchange at a time: callers that share a
// Connection hold their own lock around it.
class Connection {
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // One exchange; the errors read as those of `send`. `reply` is filled in place, so the
    // storage of its body is reused from call to call.
    Status send(const Request& req, Reply& reply);

    struct impl;

private:
    std::unique_ptr<impl> p_;
};

struct UrlParts {
    std::string scheme, host, port, target;  // target: path and query, "/" when empty
};
Result<UrlParts> parseUrl(std::string_view url);

}  // namespace util::http
