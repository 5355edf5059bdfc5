#include "sensors/fetch.h"

#include "sensors/hwmon.h"
#include "sensors/source.h"
#include "util/fs.h"
#include "util/http.h"

namespace sensors {

util::Result<std::string> fetch(const std::string& url) {
    util::http::Request req;
    req.url = url;
    req.limit = std::chrono::seconds(3);
    auto reply = util::http::send(req);
    if (!reply) return util::fail(reply.error());
    if (reply->status != 200) return util::fail("HTTP " + std::to_string(reply->status));
    return std::move(reply->body);
}

util::Result<std::string> fetch(const Source& src) {
    if (src.fromFile()) return util::readFile(src.file);
    if (src.fromHwmon()) return hwmonDocument(src.hwmonRoot());
    return fetch(src.url);
}

}  // namespace sensors
