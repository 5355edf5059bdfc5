// The route table's matching rules, query values, and which requests the panel refuses.
#include <gtest/gtest.h>

#include "panel/guard.h"
#include "panel/http.h"

namespace {

// Three parts of request handling are tested without a socket: finding the route for a path,
// reading query values, and deciding whether a request may reach a route at all. The guard tests
// work in two steps, as ownHosts() turns the bound address into the accepted host names and
// refusal() holds a request's headers against that list. The table built here gives each route a
// handler that answers with its own pattern, though the tests compare the matched pattern and do
// not call the handlers.
panel::Routes table() {
    panel::Routes r;
    for (const char* p : {"/", "/readme", "/fonts/", "/api/state", "/api/rgb", "/api/rgb/preview",
                          "/api/openrgb/"})
        r.add(p, [p](const panel::Request&) { return panel::plainText(p); });
    return r;
}

TEST(Routes, ExactPathsPrefixesAndTheCatchAll) {
    const auto routes = table();
    // A pattern ending in a slash takes everything below it, any other pattern only the exact
    // path. So "/api/rgb/previewx" matches neither "/api/rgb" nor "/api/rgb/preview" and falls to
    // "/", as does "/fonts" without its slash.
    struct {
        const char* path;
        const char* route;
    } cases[] = {
        {"/", "/"},
        {"/readme", "/readme"},
        {"/readme/", "/"},  // a trailing slash is another path
        {"/api/state", "/api/state"},
        {"/api/state/", "/"},
        {"/api", "/"},
        {"/index.html", "/"},
        {"/api/rgb/preview", "/api/rgb/preview"},
        {"/api/rgb/previewx", "/"},
        {"/fonts/", "/fonts/"},
        {"/fonts/x/lato.woff2", "/fonts/"},
        {"/fonts", "/"},
        {"/api/openrgb/start", "/api/openrgb/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const panel::Route* r = routes.match(c.path);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->pattern, c.route);
    }
    // The catch-all is just the route "/". A table without it gives a null pointer for an unknown
    // path, which callers must check.
    panel::Routes none;
    none.add("/api/ping", {});
    EXPECT_EQ(none.match("/other"), nullptr);
}

TEST(Request, QueryValuesAreTheFirstFormDecodedValue) {
    panel::Request req;
    // Pairs are split at & before decoding, so %26 in "name" yields a literal & and does not start
    // a new pair.
    req.rawQuery = "dev=SN-1%2F2&x&dev=second&name=a+b%26c&bad=%zz&bad=ok&semi=1;2";
    EXPECT_EQ(req.query("dev"), "SN-1/2");
    EXPECT_EQ(req.query("x"), "");
    EXPECT_EQ(req.query("name"), "a b&c");
    EXPECT_EQ(req.query("bad"), "ok");  // a malformed pair is skipped
    // A pair with a semicolon is dropped whole, not cut to "1". An empty result therefore does not
    // tell a missing name from an empty or dropped value.
    EXPECT_EQ(req.query("semi"), "");
    EXPECT_EQ(req.query("missing"), "");
}

// One request for the guard. Header names are given in lower case, while values keep the case the
// client sent.
struct guardCase {
    const char* what;
    const char* method;
    const char* path;
    std::vector<std::pair<std::string, std::string>> headers;
    bool refused;
};

TEST(Guard, OnlyThePanelsOwnNameAndOriginPass) {
    const auto own = panel::ownHosts("127.0.0.1:5000");
    // The host must match in name and port whatever the method. After that, a foreign origin or
    // site refuses posts and those GET paths that act: with the same cross-site header
    // "/api/hwstart" is refused and "/logo.png" passes. The value "none", sent for an address the
    // user typed, passes too.
    const guardCase cases[] = {
        {"plain client", "GET", "/api/state", {{"host", "127.0.0.1:5000"}}, false},
        {"by name", "GET", "/api/state", {{"host", "LOCALHOST:5000"}}, false},
        {"rebound name", "GET", "/api/state", {{"host", "evil.example:5000"}}, true},
        {"other port", "GET", "/", {{"host", "127.0.0.1:5001"}}, true},
        {"no port", "GET", "/", {{"host", "127.0.0.1"}}, true},
        {"no host", "GET", "/", {}, true},
        {"page's own post", "POST", "/api/config",
         {{"host", "127.0.0.1:5000"}, {"origin", "http://127.0.0.1:5000"},
          {"sec-fetch-site", "same-origin"}}, false},
        {"post from another site", "POST", "/api/config",
         {{"host", "127.0.0.1:5000"}, {"origin", "http://evil.example"}}, true},
        {"post from another local port", "POST", "/api/board",
         {{"host", "127.0.0.1:5000"}, {"origin", "http://127.0.0.1:8080"}}, true},
        {"post from a sandboxed page", "POST", "/api/startup",
         {{"host", "127.0.0.1:5000"}, {"origin", "null"}}, true},
        {"cross-site without origin", "POST", "/api/config",
         {{"host", "127.0.0.1:5000"}, {"sec-fetch-site", "cross-site"}}, true},
        {"acting get from another site", "GET", "/api/hwstart",
         {{"host", "127.0.0.1:5000"}, {"sec-fetch-site", "cross-site"}}, true},
        {"acting get with foreign origin", "GET", "/api/openrgb/start",
         {{"host", "127.0.0.1:5000"}, {"origin", "http://evil.example"}}, true},
        {"reading get from another site", "GET", "/logo.png",
         {{"host", "127.0.0.1:5000"}, {"sec-fetch-site", "cross-site"}}, false},
        {"acting get typed by the user", "GET", "/api/openurl",
         {{"host", "127.0.0.1:5000"}, {"sec-fetch-site", "none"}}, false},
        {"acting get from another page on loopback", "GET", "/api/minimized",
         {{"host", "127.0.0.1:5000"}, {"sec-fetch-site", "same-site"}}, true},
        {"post from another page on loopback", "POST", "/api/board",
         {{"host", "127.0.0.1:5000"}, {"sec-fetch-site", "Same-Site"}}, true},
        {"unknown site value", "POST", "/api/board",
         {{"host", "127.0.0.1:5000"}, {"sec-fetch-site", "elsewhere"}}, true},
        {"reading get from another page on loopback", "GET", "/api/state",
         {{"host", "127.0.0.1:5000"}, {"sec-fetch-site", "same-site"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        panel::Request req;
        req.method = c.method;
        req.path = c.path;
        req.headers = c.headers;
        // refusal() gives an empty text for a request that may pass. Only that is compared, so a
        // case does not show which rule refused it.
        EXPECT_EQ(!panel::refusal(req, own).empty(), c.refused);
    }
}

TEST(Guard, OwnHostsFollowTheBoundAddress) {
    using v = std::vector<std::string>;
    EXPECT_EQ(panel::ownHosts("127.0.0.1:80"), (v{"127.0.0.1:80", "localhost:80"}));
    EXPECT_EQ(panel::ownHosts("[::1]:80"), (v{"[::1]:80", "localhost:80"}));
    // The wildcard address stands for every interface, so both loopback addresses join the list; a
    // specific address adds only localhost.
    EXPECT_EQ(panel::ownHosts("0.0.0.0:80"),
              (v{"0.0.0.0:80", "127.0.0.1:80", "[::1]:80", "localhost:80"}));
    EXPECT_EQ(panel::ownHosts("192.168.1.5:80"), (v{"192.168.1.5:80", "localhost:80"}));
}

}  // namespace
