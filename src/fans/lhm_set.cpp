/*
 * Sends a header change as an HTTP POST with its parameters in the query, and judges the answer by
 * its JSON body. Callers go through lhmSet(), which leads to lhmSetControl unless replaced; that
 * builds the address from the shared base and hands the reply to refusalText. setLHMBase has to
 * run before requests start, since the base has no lock.
 */
#include "fans/lhm_set.h"

#include "util/http.h"
#include "util/json_read.h"

namespace fans {

namespace {

using namespace std::chrono_literals;

// Written once by the reader before its first pass, read afterwards only.
std::string base = "http://127.0.0.1:8085";

constexpr size_t replyLimit = 64 * 1024;

struct lhmReply {
    std::string result, message;
};

void readReply(util::jsonFields& r, lhmReply& reply) { r.get("result", reply.result).get("message", reply.message); }

}  // namespace

void setLHMBase(const std::string& dataUrl) {
    auto u = util::http::parseUrl(dataUrl);
    if (!u || u->host.empty()) return;
    // An IPv6 host contains colons and needs brackets before a port can follow: "::1" with port
    // 8085 becomes "[::1]:8085". The path of the data address is dropped.
    std::string host = u->host.find(':') != std::string::npos ? "[" + u->host + "]" : u->host;
    if (!u->port.empty()) host += ":" + u->port;
    base = u->scheme + "://" + host;
}

std::string lhmBase() { return base; }

std::string formEscape(std::string_view s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type keeps both hex digits within 0 to 15 for bytes above 127; each byte of a
    // UTF-8 character is escaped separately.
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
    // What reads is used: a member of another kind only leaves its own field empty.
    lhmReply reply;
    (void)util::decodeJSONText(body, reply, "reply", readReply);
    // The body decides, not the HTTP status, and an empty return means accepted. A 200 reply
    // without a readable result or message is still a refusal, reported as "HTTP 200".
    if (reply.result == "ok") return {};
    std::string message = reply.message;
    // Only the first line; a message that starts with a line feed is kept whole.
    if (size_t lf = message.find('\n'); lf != std::string::npos && lf > 0) message.resize(lf);
    if (message.empty()) message = "HTTP " + std::to_string(status);
    return "LibreHardwareMonitor refused the change: " + message;
}

util::Status lhmSetControl(const std::string& id, const std::string& value) {
    util::http::Request req;
    req.method = "POST";
    // An empty value travels as the word "null", which is how a hand-back is told apart from a
    // duty.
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

// The reference leads to one shared function object, so assigning to it redirects every later
// request made through it.
setFunc& lhmSet() {
    static setFunc f = lhmSetControl;
    return f;
}

}  // namespace fans
