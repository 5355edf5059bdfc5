#pragma once
// The HTTP client of the program: plain HTTP to loopback services (LibreHardwareMonitor, the
// running control panel) with an overall time limit and a cap on the body read.
#include <chrono>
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

// One exchange on a fresh connection. Errors read like
// `Get "http://127.0.0.1:1/data.json": connection refused`.
Result<Reply> send(const Request& req);

struct UrlParts {
    std::string scheme, host, port, target;  // target: path and query, "/" when empty
};
Result<UrlParts> parseUrl(std::string_view url);

}  // namespace util::http
