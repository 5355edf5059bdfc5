#pragma once
// Requests, replies and the route table of the control panel's HTTP server. Nothing here
// depends on the networking library; the server itself is in panel/server.h.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/json.h"

namespace panel {

struct Request {
    std::string method;    // "GET", "POST", ...
    std::string target;    // as sent: path and query
    std::string path;      // the path, percent-decoded
    std::string rawQuery;  // the text after "?", still encoded
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::string body;
    bool bodyTooLarge = false;  // the body passed the route's limit and was not read

    // The first header of that name (any letter case), empty when absent.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    // The first value of a query key, form-decoded; empty when absent.
    std::string query(std::string_view key) const;
};

struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    Reply& set(std::string name, std::string value);
    // The first header of that name (any letter case), empty when absent.
    std::string header(std::string_view name) const;
};

// The JSON reply of every API route: status 200, Content-Type "application/json", the value
// on one line followed by a line feed.
Reply writeJSON(const util::ojson& v);
Reply writeJSON(const nlohmann::json& v);
// A plain-text reply: the message followed by a line feed ("POST only", "bad request", ...).
Reply textError(int status, std::string_view message);
// A short plain-text success body sent as it is ("ok", "saved").
Reply plainText(std::string body);

using Handler = std::function<Reply(const Request&)>;

// Request bodies are read up to this many bytes unless the route gives its own limit.
inline constexpr size_t defaultBodyLimit = 1u << 20;

// What the server does with a body longer than its route's limit.
enum class BodyMode {
    // The handler is called with `bodyTooLarge` and no body, before any of it is read; the
    // connection is closed after the reply.
    refuse,
    // The handler gets the first `bodyLimit` bytes, and `bodyTooLarge` when more came; the
    // rest is read and dropped as it comes, up to `discardLimit`, past which the connection is
    // closed without a reply.
    keepFirst,
};
inline constexpr uint64_t discardLimit = 32u << 20;

struct Route {
    std::string pattern;  // "/api/state" matches exactly; "/fonts/" matches everything below it
    Handler handler;
    size_t bodyLimit = defaultBodyLimit;
    BodyMode bodyMode = BodyMode::refuse;
};

class Routes {
public:
    void add(std::string pattern, Handler handler, size_t bodyLimit = defaultBodyLimit,
             BodyMode bodyMode = BodyMode::refuse);
    // The route for a path: an exact pattern first, else the longest pattern ending in "/"
    // that the path starts with ("/" catches everything else). Null when nothing matches.
    const Route* match(std::string_view path) const;

private:
    std::vector<Route> routes_;
};

// Decodes %XX escapes (and "+" as a blank when `form`); false when an escape is malformed.
bool percentDecode(std::string_view in, bool form, std::string& out);

}  // namespace panel
