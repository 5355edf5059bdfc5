#include "panel/embedded.h"
#include "panel/routes.h"
#include "util/text.h"

namespace panel {

namespace {

Reply content(std::string_view name, std::string type, std::string cache) {
    Reply r;
    r.set("Content-Type", std::move(type));
    if (!cache.empty()) r.set("Cache-Control", std::move(cache));
    r.body = std::string(embeddedOrEmpty(name));
    return r;
}

}  // namespace

Reply pageRoute(const Request& req) {
    // The catch-all: only "/" itself is the page.
    if (req.path != "/") return textError(404, "404 page not found");
    return content("page.html", "text/html; charset=utf-8", "no-store");
}

Reply readmeRoute(const Request&) { return content("readme.html", "text/html; charset=utf-8", ""); }

Reply logoSvgRoute(const Request&) { return content("logo.svg", "image/svg+xml", "max-age=3600"); }

Reply logoPngRoute(const Request&) { return content("logo.png", "image/png", "max-age=3600"); }

Reply fontsRoute(const Request& req) {
    // Only the last element of the path names the font, so no path leaves the font folder.
    std::string name = req.path.substr(req.path.rfind('/') + 1);
    auto data = embedded("assets/fonts/" + name);
    if (name.empty() || !data) return textError(404, "404 page not found");
    Reply r;
    r.set("Content-Type",
          util::endsWith(req.path, ".woff2") ? "font/woff2" : "text/plain; charset=utf-8");
    r.set("Cache-Control", "max-age=86400");
    r.body = std::string(*data);
    return r;
}

}  // namespace panel
