/*
 * Fetches archives over HTTPS and unpacks them for the installer's actions. A caller can take a
 * path from tempFile, let download fill it, then hand it to extractZip or extractChecked; both
 * read the whole archive into memory and share unpack, and differ only in the digest check between
 * the two steps. Failures come back as a status with a message.
 */
#include "setup/fetch.h"

#include <filesystem>
#include <random>

#include "platform/download.h"
#include "platform/env.h"
#include "util/digest.h"
#include "util/fs.h"
#include "util/fs_native.h"
#include "util/format.h"
#include "util/zip.h"

namespace setup {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// No archive the installer fetches comes near this.
constexpr size_t archiveReadLimit = size_t(512) << 20;

util::Status unpack(std::string_view bytes, const std::string& dir, const std::string& required) {
    // Listing the entries first reports a file that is no zip under its own message, before
    // anything is written to `dir`.
    if (auto entries = util::zip::list(bytes); !entries) return util::fail("not a valid zip: " + entries.error());
    if (auto st = util::zip::unzipInto(bytes, dir); !st) return st;
    if (!required.empty() && !util::fileExists(util::joinPath(dir, required)))
        return util::fail(required + " missing from download");
    return {};
}

util::Result<std::string> readArchive(const std::string& archive) {
    auto bytes = util::readFile(archive, archiveReadLimit);
    if (!bytes) return util::fail("not a valid zip: " + bytes.error());
    return bytes;
}

}  // namespace

// Tries up to ten random names and returns the last error when none could be created, so a folder
// that cannot be written to ends the loop too.
util::Result<tempFile> tempFile::create(const std::string& suffix) {
    std::random_device rd;
    const std::string dir = platform::tempDir();
    std::string lastErr;
    // Created exclusively: a name someone else placed first is never taken over.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const std::string path =
            util::joinPath(dir, util::sprintf("zh-setup-%08x%08x", rd(), rd()) + suffix);
        if (auto st = util::native::createExclusive(path, "", false); !st) {
            lastErr = st.error();
            continue;
        }
        return tempFile(path);
    }
    return util::fail(lastErr);
}

tempFile::~tempFile() {
    // A moved-from value has an empty path, so only the final holder removes the file.
    if (!path_.empty()) util::native::removeEntry(path_);
}

util::Status download(const std::string& url, const std::string& dest) {
    auto reply = platform::httpsGet(url, {.time = 600s, .agent = installerAgent});
    if (!reply) return util::fail(reply.error());
    if (reply->status != 200) return util::fail(util::sprintf("HTTP %d from %s", reply->status, url.c_str()));
    // The body is held in memory and written only after a 200, so a failed request leaves `dest`
    // as it was.
    return util::writeFile(dest, reply->body);
}

util::Status extractZip(const std::string& archive, const std::string& dir, const std::string& required) {
    auto bytes = readArchive(archive);
    if (!bytes) return util::fail(bytes.error());
    return unpack(*bytes, dir, required);
}

util::Status extractChecked(const std::string& archive, const std::string& sha256, const std::string& what,
                            const std::string& url, const std::string& dir, const std::string& required) {
    // Read once: the bytes whose digest was checked are the bytes unpacked.
    auto bytes = readArchive(archive);
    if (!bytes) return util::fail(bytes.error());
    // The digests are compared as text, so `sha256` must use the same letter case as sha256Hex
    // returns. A mismatch returns before unpacking, leaving `dir` untouched; `what` and `url`
    // serve only the message.
    if (util::sha256Hex(*bytes) != sha256) return util::fail(what + " from " + url + " did not match its expected SHA-256");
    return unpack(*bytes, dir, required);
}

}  // namespace setup
