#include "fans/lhm_set.h"

#include "fans/codec.h"
#include "util/http.h"
#include "util/json.h"

namespace fans {

namespace {

using namespace std::chrono_literals;

// Written once by the reader before its first pass, read afterwards only.
std::string base = "http://127.0.0.1:8085";

constexpr size_t replyLimit = 64 * 1024;

// A text member of the reply, empty when absent or not text.
std::string textMember(const util::ojson& obj, std::string_view key) {
    const util::ojson* v = member(obj, key);
    return v && v->is_string() ? v->get<std::string>() : std::string();
}

}  // namespace

void setLHMBase(const std::string& dataUrl) {
    auto u = util::http::parseUrl(dataUrl);
    if (!u || u->host.empty()) return;
    std::string host = u->host.find(':') != std::string::npos ? "[" + u->host + "]" : u->host;
    if (!u->port.empty()) host += ":" + u->port;
    base = u->scheme + "://" + host;
}

std::string lhmBase() { return base; }

std::string formEscape(std::string_view s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0xF];
        }
    }
    return out;
}

std::string refusalText(int status, const std::string& body) {
    std::string result, message;
    if (auto doc = util::parseJSON(body); doc && doc->is_object()) {
        result = textMember(*doc, "result");
        message = textMember(*doc, "message");
    }
    if (result == "ok") return {};
    // Only the first line; a message that starts with a line feed is kept whole.
    if (size_t lf = message.find('\n'); lf != std::string::npos && lf > 0) message.resize(lf);
    if (message.empty()) message = "HTTP " + std::to_string(status);
    return "LibreHardwareMonitor refused the change: " + message;
}

util::Status lhmSetControl(const std::string& id, const std::string& value) {
    util::http::Request req;
    req.method = "POST";
    req.url = base + "/Sensor?action=Set&id=" + formEscape(id) +
              "&value=" + formEscape(value.empty() ? "null" : value);
    req.contentType = "text/plain";
    req.limit = 3s;
    req.maxBody = replyLimit;
    auto reply = util::http::send(req);
    if (!reply) return util::fail(reply.error());
    if (std::string refused = refusalText(reply->status, reply->body); !refused.empty())
        return util::fail(refused);
    return {};
}

setFunc& lhmSet() {
    static setFunc f = lhmSetControl;
    return f;
}

}  // namespace fans
