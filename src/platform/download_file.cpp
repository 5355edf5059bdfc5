// Downloading into a file, the same on every system: the whole answer is checked before
// anything is written.
#include "platform/download.h"
#include "util/fs.h"

namespace platform {

util::Status downloadFile(const std::string& url, const std::string& path, const DownloadLimits& limits) {
    auto reply = httpsGet(url, limits);
    if (!reply) return util::fail(reply.error());
    if (reply->status != 200) return util::fail("HTTP " + std::to_string(reply->status));
    return util::writeFile(path, reply->body);
}

}  // namespace platform
