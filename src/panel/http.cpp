/*
 * Looks up headers and query values, builds ready-made replies and picks the route for a path.
 * Request::query splits the still encoded text before percentDecode runs, so an escaped "&" or "="
 * stays inside its key or value. Header names are compared without regard to case through
 * sameName, while query keys and route patterns must match exactly.
 */
#include "panel/http.h"

#include "util/text.h"

namespace panel {

namespace {

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && util::toLower(a) == util::toLower(b);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

bool percentDecode(std::string_view in, bool form, std::string& out) {
    out.clear();
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '%') {
            // Both digits must lie inside the input: for "%4" i + 2 equals the size and decoding
            // fails, while "%41" gives 4 * 16 + 1 = 65, the letter A. On failure out keeps what
            // was decoded before the bad escape.
            if (i + 2 >= in.size()) return false;
            int hi = hexValue(in[i + 1]);
            int lo = hexValue(in[i + 2]);
            if (hi < 0 || lo < 0) return false;
            out += char(hi * 16 + lo);
            i += 2;
        } else if (c == '+' && form) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return true;
}

std::string Request::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (sameName(k, name)) return v;
    return {};
}

bool Request::hasHeader(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (sameName(k, name)) return true;
    return false;
}

std::string Request::query(std::string_view key) const {
    for (const std::string& pair : util::split(rawQuery, '&')) {
        if (pair.empty() || pair.find(';') != std::string::npos) continue;
        size_t eq = pair.find('=');
        std::string k, v;
        // Without "=" eq is npos, so substr takes the whole pair as the key and the value stays
        // empty.
        if (!percentDecode(std::string_view(pair).substr(0, eq), true, k)) continue;
        if (k != key) continue;
        // A value with a malformed escape is passed over, so a later pair with the same key can
        // still answer.
        if (eq != std::string::npos &&
            !percentDecode(std::string_view(pair).substr(eq + 1), true, v))
            continue;
        return v;
    }
    return {};
}

Reply& Reply::set(std::string name, std::string value) {
    for (auto& [k, v] : headers)
        if (sameName(k, name)) {
            // Overwriting in place keeps one header per name; the spelling given first stays.
            v = std::move(value);
            return *this;
        }
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

std::string Reply::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (sameName(k, name)) return v;
    return {};
}

Reply writeJSON(const util::ojson& v) {
    Reply r;
    r.set("Content-Type", "application/json");
    r.body = util::jsonLine(v);
    return r;
}

Reply writeJSON(const nlohmann::json& v) {
    Reply r;
    r.set("Content-Type", "application/json");
    r.body = util::jsonLine(v);
    return r;
}

Reply textError(int status, std::string_view message) {
    Reply r;
    r.status = status;
    r.set("Content-Type", "text/plain; charset=utf-8");
    r.set("X-Content-Type-Options", "nosniff");
    r.body = std::string(message) + "\n";
    return r;
}

Reply plainText(std::string body) {
    Reply r;
    r.set("Content-Type", "text/plain; charset=utf-8");
    r.body = std::move(body);
    return r;
}

void Routes::add(std::string pattern, Handler handler, size_t bodyLimit, BodyMode bodyMode) {
    routes_.push_back({std::move(pattern), std::move(handler), bodyLimit, bodyMode});
}

// The pointer leads into routes_, so a later add may leave it dangling.
const Route* Routes::match(std::string_view path) const {
    for (const Route& r : routes_)
        if (r.pattern == path) return &r;
    const Route* best = nullptr;
    for (const Route& r : routes_) {
        if (r.pattern.empty() || r.pattern.back() != '/') continue;
        if (!util::startsWith(path, r.pattern)) continue;
        // The strict comparison lets the route added first win among equal patterns. With "/" and
        // "/fonts/", the path "/fonts/a" gets "/fonts/", but "/fonts" falls to "/".
        if (!best || r.pattern.size() > best->pattern.size()) best = &r;
    }
    return best;
}

}  // namespace panel
