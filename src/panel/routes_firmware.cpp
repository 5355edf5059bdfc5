/*
 * Takes firmware uploads for displays and controllers, selects an included firmware, and starts or
 * reports display flashing. Uploads and selections answer with the same firmware description, so
 * the page handles accepted and oversized files alike. Every reply is marked no-store, because the
 * selection and flash state change between requests.
 */
#include "panel/routes_firmware.h"

#include <charconv>

#include "firmware/bundled.h"
#include "firmware/flash_display.h"
#include "firmware/flash_state.h"
#include "firmware/selection.h"

namespace panel {

namespace {

using firmware::FwInfo;

Reply noStore(Reply r) {
    r.set("Cache-Control", "no-store");
    return r;
}

Reply infoReply(const FwInfo& info) { return noStore(writeJSON(firmware::fwInfoJSON(info))); }

// How many bytes the client sent for a body that passed the route's limit: its stated length,
// else one past the limit.
long long receivedBytes(const Request& req, size_t limit) {
    std::string cl = req.header("Content-Length");
    long long n = 0;
    auto r = std::from_chars(cl.data(), cl.data() + cl.size(), n);
    // The whole header must be a number: "300000" gives 300000, while "300000x" stops early and
    // falls back. With the controller limit of 245761 the fallback is 245762.
    if (!cl.empty() && r.ec == std::errc() && r.ptr == cl.data() + cl.size()) return n;
    return static_cast<long long>(limit) + 1;
}

std::string uploadNameOf(const Request& req) {
    // A dot stands in for the name when the header is absent; a header that is present but empty
    // still goes through uploadName.
    return req.hasHeader("X-Filename") ? firmware::uploadName(req.header("X-Filename")) : ".";
}

Reply storedReply(const firmware::stored& s) {
    if (!s.status) return noStore(textError(500, s.status.error()));
    return infoReply(s.info);
}

}  // namespace

Reply firmwareRoute(const Request& req) {
    if (req.method != "POST") {
        FwInfo info = firmware::selectedFirmware();
        // Without a usable selection the page gets a default, empty description instead of the
        // failed one.
        return infoReply(info.OK ? info : FwInfo{});
    }
    // The cut-off body is never stored; the refusal carries the size the client stated.
    if (req.bodyTooLarge)
        return infoReply(firmware::refusedUpload(receivedBytes(req, displayUploadLimit),
                                                 "file is too large to be display firmware"));
    return storedReply(firmware::storeSelectedFirmware(req.body, uploadNameOf(req)));
}

Reply ctrlFirmwareRoute(const Request& req) {
    if (req.method != "POST") {
        auto sel = firmware::selectedCtrlFirmware();
        return infoReply(sel.info.OK ? sel.info : FwInfo{});
    }
    if (req.bodyTooLarge)
        return infoReply(firmware::refusedUpload(receivedBytes(req, ctrlUploadLimit),
                                                 "file is larger than the controller's firmware area (240 KB)"));
    return storedReply(firmware::storeCtrlFirmware(req.body, uploadNameOf(req)));
}

Reply flashRoute(const Request& req) {
    // The method is tested first, so a read can never start a flash.
    if (req.method == "POST" && !firmware::startFlash(req.query("dev")))
        return noStore(textError(409, "already running"));
    return noStore(writeJSON(firmware::flashStateJSON(firmware::flashSnapshot())));
}

Reply bundledRoute(const Request& req) {
    if (req.method != "POST") {
        util::ojson list = util::ojson::array();
        for (const auto& fw : firmware::listBundled()) list.push_back(firmware::bundledJSON(fw));
        return noStore(writeJSON(list));
    }
    auto pick = firmware::selectBundled(req.query("file"));
    // An unknown file is a 404 and is ruled out before the error text, which belongs to a file
    // that was found.
    if (!pick.found) return noStore(textError(404, "no such bundled firmware"));
    if (!pick.error.empty()) return noStore(textError(500, pick.error));
    return infoReply(pick.info);
}

}  // namespace panel
