/*
 * Decides which addresses a download may use, works out where a redirect leads, and words the
 * shared errors. checkedUrl splits an address into the parts that redirectTarget later resolves a
 * Location against, once isRedirect has accepted the status. Nothing here touches the network or
 * keeps state between calls.
 */
#include "platform/download_rules.h"

#include <vector>

#include "util/format.h"

namespace platform {

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

util::Result<util::http::UrlParts> checkedUrl(const std::string& url) {
    auto parts = util::http::parseUrl(url);
    if (!parts) return util::fail(parts.error());
    if (parts->scheme != "https") return util::fail("only HTTPS downloads are allowed");
    if (parts->host.empty()) return util::fail("no host in the address");
    return parts;
}

std::string hostPortText(const std::string& host, const std::string& port) {
    // A colon inside the host can only come from an IPv6 address, whose own colons would run into
    // the port's: "::1" and "443" give "[::1]:443".
    std::string h = host.find(':') != std::string::npos ? "[" + host + "]" : host;
    return h + ":" + port;
}

namespace {

// Resolves "." and ".." in a path, as a browser does for a relative address.
std::string removeDotSegments(const std::string& target) {
    // The query and fragment are split off first, so dots and slashes in them stay as they are:
    // "/a/b/../c?x=../y" becomes "/a/c?x=../y".
    size_t q = target.find_first_of("?#");
    std::string path = target.substr(0, q), rest = q == std::string::npos ? "" : target.substr(q);
    std::vector<std::string> out;
    size_t start = 1;
    // The "<=" lets a path that ends in a slash yield one last empty part, which keeps that slash:
    // "/a/" gives "a" and "", joined again as "/a/".
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        bool last = end == path.size();
        if (part == "..") {
            if (!out.empty()) out.pop_back();
            // A closing ".." or "." names a folder, so an empty part keeps the trailing slash:
            // "/a/b/.." becomes "/a/".
            if (last) out.push_back("");
        } else if (part == ".") {
            if (last) out.push_back("");
        } else {
            out.push_back(part);
        }
        start = end + 1;
    }
    std::string joined;
    for (const auto& p : out) joined += "/" + p;
    return (joined.empty() ? "/" : joined) + rest;
}

}  // namespace

util::Result<std::string> redirectTarget(const util::http::UrlParts& from, const std::string& location) {
    if (location.empty()) return util::fail("redirect without a Location");
    std::string next;
    const std::string origin =
        "https://" + (from.port.empty() ? from.host : hostPortText(from.host, from.port));
    if (location.find("://") != std::string::npos) {
        next = location;
    } else if (location.rfind("//", 0) == 0) {
        next = "https:" + location;
    } else if (location[0] == '/') {
        next = origin + removeDotSegments(location);
    } else {
        // The query goes before the last slash is sought, since it may hold slashes too: from
        // "/a/b?x=/y", the Location "c" leads to "/a/c".
        std::string dir = from.target.substr(0, from.target.find('?'));
        dir = dir.substr(0, dir.rfind('/') + 1);
        next = origin + removeDotSegments(dir + location);
    }
    auto parts = util::http::parseUrl(next);
    if (!parts || parts->scheme != "https")
        return util::fail("refused a redirect to " + location + ": only HTTPS downloads are allowed");
    return next;
}

std::string timeoutText(std::chrono::milliseconds limit) {
    return "no complete answer within " + util::formatDuration(limit);
}

}  // namespace platform
