#pragma once
// Downloads over HTTPS, and only HTTPS: a plain-HTTP address, or a redirect to one, is refused.
// The server's certificate is checked against the system's certificates. Every request says
// "User-Agent: ThermavixPC".
#include <chrono>
#include <cstdint>
#include <string>

#include "util/result.h"

namespace platform {

struct DownloadLimits {
    std::chrono::milliseconds time{std::chrono::minutes(10)};  // the whole request, redirects included
    uint64_t maxBytes = 200ull << 20;                          // a longer body is an error
};

struct DownloadReply {
    int status = 0;
    std::string statusLine;  // "200 OK", "404 Not Found"
    std::string body;
};

// GETs `url`, following up to 10 redirects. A reply that is not a redirect is returned
// whatever its status. Errors read `Get "<url>": <cause>`.
util::Result<DownloadReply> httpsGet(const std::string& url, const DownloadLimits& limits = {});

}  // namespace platform

namespace platform {

// GETs `url` into the file `path`: the file is created or truncated only when the answer is
// 200, so a refused download leaves an older file alone. Errors read "HTTP <code>" for another
// status, or say why the request or the write failed.
util::Status downloadFile(const std::string& url, const std::string& path, const DownloadLimits& limits = {});

}  // namespace platform
