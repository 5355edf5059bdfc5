#include "panel/guard.h"

#include <algorithm>

#include "util/text.h"

namespace panel {

namespace {

// "host:port" split at the last colon; the host keeps its brackets.
std::pair<std::string, std::string> splitHostPort(const std::string& addr) {
    size_t colon = addr.rfind(':');
    if (colon == std::string::npos || addr.find(']', colon) != std::string::npos) return {addr, ""};
    return {addr.substr(0, colon), addr.substr(colon + 1)};
}

bool isOwn(std::string_view host, const std::vector<std::string>& own) {
    std::string h = util::toLower(util::trim(host));
    return std::find(own.begin(), own.end(), h) != own.end();
}

bool acting(const Request& req) {
    return (req.method != "GET" && req.method != "HEAD") || actsOnGet(req.path);
}

}  // namespace

std::vector<std::string> ownHosts(const std::string& boundAddress) {
    auto [host, port] = splitHostPort(util::toLower(boundAddress));
    std::vector<std::string> own = {host + ":" + port, "localhost:" + port};
    bool any = host == "0.0.0.0" || host == "[::]";
    if (any || host == "[::1]") own.push_back("[::1]:" + port);
    if (any || util::startsWith(host, "127.")) own.push_back("127.0.0.1:" + port);
    std::sort(own.begin(), own.end());
    own.erase(std::unique(own.begin(), own.end()), own.end());
    return own;
}

bool actsOnGet(std::string_view path) {
    return path == "/api/openurl" || path == "/api/hwstart" || path == "/api/minimized" ||
           path == "/api/lhm/install" || util::startsWith(path, "/api/openrgb/");
}

std::string refusal(const Request& req, const std::vector<std::string>& own) {
    if (!isOwn(req.header("Host"), own)) return "unknown host";
    if (!acting(req)) return {};
    // Browsers say where a request comes from. Only the panel's own page ("same-origin") and
    // the user's own doing ("none": typed or bookmarked) may act; "same-site" is another page
    // on this PC's loopback, "cross-site" any web page.
    if (req.hasHeader("Sec-Fetch-Site")) {
        std::string site = util::toLower(util::trim(req.header("Sec-Fetch-Site")));
        if (site != "same-origin" && site != "none") return "request from another site";
    }
    if (req.hasHeader("Origin")) {
        std::string origin = util::toLower(util::trim(req.header("Origin")));
        if (!util::startsWith(origin, "http://") || !isOwn(origin.substr(7), own))
            return "cross-origin request";
    }
    return {};
}

}  // namespace panel
