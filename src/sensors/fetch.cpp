/*
 * Gets the text of a sensor source from a file, the hwmon tree or an HTTP address, and treats any
 * HTTP status but 200 as an error. Fetching by plain address sends a separate request, while
 * fetching a `Source` by address goes through one shared connection, guarded by its mutex.
 */
#include "sensors/fetch.h"

#include <mutex>

#include "sensors/hwmon.h"
#include "sensors/source.h"
#include "util/fs.h"
#include "util/http.h"

namespace sensors {

namespace {

constexpr auto fetchLimit = std::chrono::seconds(3);

// The process's connection to LibreHardwareMonitor, kept open from one fetch to the next.
struct lhmLink {
    std::mutex mu;  // one fetch at a time on the connection
    util::http::Connection conn;
    util::http::Reply reply;
};

lhmLink& link() {
    static lhmLink l;
    return l;
}

util::Status checkStatus(int status) {
    if (status != 200) return util::fail("HTTP " + std::to_string(status));
    return {};
}

}  // namespace

util::Result<std::string> fetch(const std::string& url) {
    util::http::Request req;
    req.url = url;
    req.limit = fetchLimit;
    auto reply = util::http::send(req);
    if (!reply) return util::fail(reply.error());
    if (auto st = checkStatus(reply->status); !st) return util::fail(st.error());
    return std::move(reply->body);
}

util::Status fetch(const Source& src, std::string& body) {
    if (src.fromFile()) return util::readFile(src.file, body);
    if (src.fromHwmon()) {
        // The document is built completely before `body` is replaced, so a failure here leaves the
        // caller's text as it was.
        auto doc = hwmonDocument(src.hwmonRoot());
        if (!doc) return util::fail(doc.error());
        body = std::move(*doc);
        return {};
    }
    util::http::Request req;
    req.url = src.url;
    req.limit = fetchLimit;
    lhmLink& l = link();
    std::lock_guard lock(l.mu);
    // The reply is read straight into the caller's storage.
    l.reply.body.swap(body);
    auto st = l.conn.send(req, l.reply);
    // Swapped back before the error check, so the caller regains its storage even when sending
    // failed. With a status other than 200, `body` holds that reply's content, so check the result
    // before using it.
    l.reply.body.swap(body);
    if (!st) return st;
    return checkStatus(l.reply.status);
}

util::Result<std::string> fetch(const Source& src) {
    std::string body;
    if (auto st = fetch(src, body); !st) return util::fail(st.error());
    return body;
}

}  // namespace sensors
